#pragma once
// The 80 x 25 text screen, played by the terminal the program runs in.
#include <cstdint>
#include <string>

namespace retrace {

// The bytes of a parting message (up to its "$") as a terminal shows them:
// code page 437 characters in UTF-8. The controls DOS acts on (bell,
// backspace, tab, line feed, carriage return) stay controls; every other
// control byte becomes its code page 437 picture, so a message can never
// send an escape sequence to the terminal.
std::string message_for_terminal(const uint8_t* text);

// The message's bytes up to its "$", unchanged.
std::string message_bytes(const uint8_t* text);

// Text mode on standard output: when it is a terminal, clears it and puts
// the cursor at the top left. Nothing otherwise.
void enter_text_mode();

// Writes the message to standard output, converted when it is a terminal.
void print_to_console(const uint8_t* text);

}  // namespace retrace
