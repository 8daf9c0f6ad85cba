#include "kit/number_options.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace retrace {

namespace {

// The value as given, cut short and kept to printable ASCII for the message.
std::string shown(const std::string& value) {
  std::string s;
  for (char c : value.substr(0, 24)) s += (c >= 0x20 && c < 0x7F) ? c : '?';
  return "'" + s + (value.size() > 24 ? "...'" : "'");
}

// A whole number in low..UINT32_MAX, written in decimal digits; the reason when not.
std::string whole_number_problem(const std::string& value, uint32_t low, const char* what) {
  bool digits = !value.empty() && value.size() <= 20;
  for (char c : value) digits = digits && c >= '0' && c <= '9';
  if (!digits) return shown(value) + " is not a whole number; " + what;
  errno = 0;
  const unsigned long long v = std::strtoull(value.c_str(), nullptr, 10);
  if (errno == ERANGE || v > UINT32_MAX) return shown(value) + " is too large; " + what;
  if (v < low) return shown(value) + " is not " + what;
  return "";
}

}  // namespace

CLI::Validator frame_number(const char* what) {
  const std::string wanted = what;
  return CLI::Validator(
      [wanted](std::string& value) { return whole_number_problem(value, 1, wanted.c_str()); }, "N");
}

CLI::Validator retrace_number() {
  return CLI::Validator(
      [](std::string& value) {
        return whole_number_problem(value, 0,
                                    "a retrace number, a whole number from 0 (before the start)");
      },
      "N");
}

CLI::Option* add_key_at_option(CLI::App& command, std::vector<uint32_t>& keys,
                               const std::string& help) {
  return command.add_option("--key-at", keys, help)
      ->allow_extra_args(false)
      ->take_all()
      ->check(retrace_number());
}

CLI::Validator seconds_length() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        char* end = nullptr;
        errno = 0;
        const double v = value.empty() ? 0 : std::strtod(value.c_str(), &end);
        if (value.empty() || end == nullptr || *end != '\0' || !std::isfinite(v)) {
          return shown(value) + " is not a number of seconds";
        }
        if (!(v > 0)) return shown(value) + " is not a length; give more than 0 seconds";
        if (v > kMaxSeconds) return shown(value) + " is too long: at most 3600 (one hour)";
        return "";
      },
      "S");
}

}  // namespace retrace
