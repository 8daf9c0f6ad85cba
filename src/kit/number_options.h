#pragma once
// Numbers on the command line, checked as they are read: each refusal is
// one line saying what the value must be ("--seconds: abc is not a number
// of seconds"), never a conversion error or a limit of the number type.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace retrace {

// A whole number from 1; `what` says what it counts ("a frame number (from 1, ...)").
CLI::Validator frame_number(const char* what);
// A retrace number from 0 (--key-at 0: before the start).
CLI::Validator retrace_number();
// A length in seconds: more than 0, at most an hour.
CLI::Validator seconds_length();

// --key-at N, repeatable, for the commands that play an intro headless:
// each N a retrace number, each value its own --key-at.
CLI::Option* add_key_at_option(CLI::App& command, std::vector<uint32_t>& keys,
                               const std::string& help);

// The longest recording --seconds may ask for.
inline constexpr double kMaxSeconds = 3600;

}  // namespace retrace
