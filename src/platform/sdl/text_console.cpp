/*
 * Sends the message and the clear-screen sequence to standard output, asking isatty on each call,
 * so that a pipe or file gets the message's raw bytes and no escape codes. The text must hold a
 * '$', since both converters scan until they meet one.
 */
#include "platform/sdl/text_console.h"

#include <unistd.h>

#include <cerrno>

#include "host/utf8.h"
#include "platform/cp437.h"

namespace retrace {

namespace {

// A short write resumes at `done`, and one interrupted by a signal is tried again.
void write_all(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to write; the player takes services to succeed
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::string message_bytes(const uint8_t* text) {
  std::string out;
  for (const uint8_t* p = text; *p != '$'; ++p) out += static_cast<char>(*p);
  return out;
}

std::string message_for_terminal(const uint8_t* text) {
  std::string out;
  for (const uint8_t* p = text; *p != '$'; ++p) append_utf8(out, cp437_shown(*p));
  return out;
}

void enter_text_mode() {
  if (::isatty(STDOUT_FILENO)) write_all("\x1b[H\x1b[2J");
}

void print_to_console(const uint8_t* text) {
  write_all(::isatty(STDOUT_FILENO) ? message_for_terminal(text) : message_bytes(text));
}

}  // namespace retrace
