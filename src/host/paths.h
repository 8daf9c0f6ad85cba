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

}  // namespace retrace
