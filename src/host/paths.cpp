/*
 * Splits and joins names at '/' as plain text, without asking the disk, and turns arbitrary text
 * into something printable. lower_extension goes through base_name, so a dot in a folder's name
 * does not count; escape_controls walks its input one code point at a time.
 */
#include "host/paths.h"

#include <cstdint>
#include <cstdio>

#include "host/utf8.h"

namespace retrace {

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // Cutting at 0 would turn "/intro.toml" into an empty folder.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lower_extension(const std::string& path) {
  const std::string name = base_name(path);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return "";
  // A leading dot counts as well: ".toml" gives "toml", and "a." gives "".
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char buf[16];
  for (size_t i = 0; i < text.size();) {
    size_t next = i;
    char32_t cp = 0;
    if (!next_code_point(text, next, cp)) {
      // A failed decode has moved next by exactly one byte, so in "\xC3(" the first byte is
      // escaped and "(" is then read on its own.
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<uint8_t>(text[i]));
      out += buf;
      i = next;
      continue;
    }
    const size_t len = next - i;
    if (!is_control_or_format(cp)) {
      out.append(text.substr(i, len));
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp < 0x80) {
      // ESC comes out as \x1B, while U+0085 takes the braced form below, which sets it apart from
      // a stray byte 0x85.
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(cp));
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\u{%04X}", static_cast<unsigned>(cp));
      out += buf;
    }
    i += len;
  }
  return out;
}

}  // namespace retrace
