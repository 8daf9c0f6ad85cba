#pragma once
// Path names as the kit joins, splits and shows them: one convention for
// every command and message.
#include <string>
#include <string_view>

namespace retrace {

// The folder part of `path`: "." when it has none, "/" for a name at the root.
std::string folder_of(const std::string& path);

// The part after the last '/'.
std::string base_name(const std::string& path);

// What follows the last '.' of the base name, in lower case ("" for none):
// "Intro.MP4" gives "mp4".
std::string lower_extension(const std::string& path);

// `name` inside `folder` as a user would write it: "folder/name", or just
// "name" when the folder is ".".
std::string join_path(const std::string& folder, const std::string& name);

// Text from a file or a path, made safe to print: control bytes (C0, DEL,
// C1), text-direction overrides and bytes that are not UTF-8 are shown as
// escapes (\n, \t, \r, \\xNN, \\u{202E}); everything else is kept as it is, so
// a message can never send an escape sequence to the terminal.
std::string escape_controls(std::string_view text);

// A name (a path, a file's name, a word from the command line) as a message
// quotes it. The only way to make one is to escape the name, and messages
// take names as this type (shown_path, match_by_colour, ...), so a raw
// name cannot be put into one by a forgotten call.
class ShownName {
 public:
  explicit ShownName(std::string_view raw) : text_(escape_controls(raw)) {}
  const std::string& text() const { return text_; }
  // A message is text: the escaped name goes into it as it is.
  operator const std::string&() const { return text_; }
  const char* c_str() const { return text_.c_str(); }

  friend std::string operator+(const ShownName& a, std::string_view b) {
    return a.text_ + std::string(b);
  }
  friend std::string operator+(std::string_view a, const ShownName& b) {
    return std::string(a) + b.text_;
  }

 private:
  std::string text_;
};

}  // namespace retrace
