#pragma once
// Typed values read off a parsed TOML file, each problem reported once as
// "FILE:LINE: key: what is wrong; what is wanted".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <toml++/toml.h>

namespace retrace {

class TomlReader {
 public:
  // `file` names the file in messages (control bytes escaped).
  TomlReader(std::string file, const toml::table& root, std::vector<std::string>& errors)
      : file_(std::move(file)), root_(root), errors_(errors) {}

  // "FILE:LINE: ", or "FILE: " for a node with no place in the file.
  std::string at(const toml::node* node) const;
  // Reports "key: what" at the node's place.
  void error(const toml::node* node, const std::string& key, const std::string& what);

  // The value of `key` in [section] ("" for the top level), or nullptr.
  const toml::node* find(const char* section, const char* key) const;
  // The same, reporting a missing value when it is required. `what` says
  // what the value should be, in every message about it.
  const toml::node* need(const char* section, const char* key, bool required,
                         const std::string& what);

  // A whole number in lo..hi.
  std::optional<int64_t> integer(const char* section, const char* key, int64_t lo, int64_t hi,
                                 bool required, const std::string& what);
  std::optional<std::string> string(const char* section, const char* key, bool required,
                                    const std::string& what);
  // A file name as written: a path inside the folder of the file being
  // read (subfolders are fine), never absolute and never through "..".
  std::optional<std::string> file_name(const char* section, const char* key, bool required,
                                       const std::string& what);
  // Hex bytes, whitespace ignored, at most `limit` of them. Never required.
  std::optional<std::vector<uint8_t>> hex(const char* section, const char* key, size_t limit);

  // How many problems have been reported so far.
  size_t error_count() const { return errors_.size(); }

  // "section.key", or "key" at the top level.
  static std::string dotted(const char* section, const char* key);
  // "an integer", "a string", ...
  static const char* type_name(const toml::node& n);

 private:
  std::string file_;
  const toml::table& root_;
  std::vector<std::string>& errors_;
};

}  // namespace retrace
