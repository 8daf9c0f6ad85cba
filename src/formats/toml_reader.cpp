/*
 * Looks values up in a parsed TOML table, checks their type and limits, and turns each failed
 * check into a message in the caller's error list. The typed readers fetch their node through
 * need, which reports a required key that is absent, and hand back nullopt for absent and
 * unacceptable values alike; a growing error list tells the two apart. file_name and hex start
 * from string, so a wrong type is reported there and they only pass the nullopt on. The root table
 * and the error list are held by reference and must outlive the reader.
 */
#include "formats/toml_reader.h"

#include "formats/number_text.h"
#include "host/paths.h"

namespace retrace {

std::string TomlReader::at(const toml::node* node) const {
  if (node != nullptr && node->source().begin.line > 0) {
    return file_ + ":" + std::to_string(node->source().begin.line) + ": ";
  }
  return file_ + ": ";
}

void TomlReader::error(const toml::node* node, const std::string& key, const std::string& what) {
  errors_.push_back(at(node) + key + ": " + what);
}

std::string TomlReader::dotted(const char* section, const char* key) {
  return *section ? std::string(section) + "." + key : std::string(key);
}

// The section is one key of the root table, not a dotted path. A name that exists but is no table
// counts as absent, so need reports the key under it as missing.
const toml::node* TomlReader::find(const char* section, const char* key) const {
  const toml::table* table = &root_;
  if (*section) {
    const toml::node* t = root_.get(section);
    if (t == nullptr || !t->is_table()) return nullptr;
    table = t->as_table();
  }
  return table->get(key);
}

const toml::node* TomlReader::need(const char* section, const char* key, bool required,
                                   const std::string& what) {
  const toml::node* n = find(section, key);
  if (n == nullptr && required) {
    // There is no node to take a line number from, so the message names the file alone.
    errors_.push_back(file_ + ": " + dotted(section, key) + ": missing; " + what);
  }
  return n;
}

std::optional<int64_t> TomlReader::integer(const char* section, const char* key, int64_t lo,
                                           int64_t hi, bool required, const std::string& what) {
  const toml::node* n = need(section, key, required, what);
  if (n == nullptr) return std::nullopt;
  // Goes by the TOML type, not the value: 3.0 is refused although it is whole.
  if (!n->is_integer()) {
    error(n, dotted(section, key),
          std::string("must be a whole number, found ") + type_name(*n) + "; " + what);
    return std::nullopt;
  }
  const int64_t v = n->as_integer()->get();
  // Both ends are allowed: with 0..255, 255 passes and 256 is reported.
  if (v < lo || v > hi) {
    error(n, dotted(section, key),
          std::to_string(v) + ", must be " + range_text(lo, hi) + " (" + what + ")");
    return std::nullopt;
  }
  return v;
}

std::optional<std::string> TomlReader::string(const char* section, const char* key, bool required,
                                              const std::string& what) {
  const toml::node* n = need(section, key, required, what);
  if (n == nullptr) return std::nullopt;
  if (!n->is_string()) {
    error(n, dotted(section, key),
          std::string("must be a string in quotes, found ") + type_name(*n) + "; " + what);
    return std::nullopt;
  }
  return n->as_string()->get();
}

std::optional<std::string> TomlReader::file_name(const char* section, const char* key,
                                                 bool required, const std::string& what) {
  std::optional<std::string> name = string(section, key, required, what);
  if (!name) return std::nullopt;
  // string returned only the text; the node is fetched again for its line number.
  const toml::node* n = find(section, key);
  // A TOML string may hold an escaped NUL, which would cut the name short in a C file call.
  if (name->empty() || name->find('\0') != std::string::npos) {
    error(n, dotted(section, key), "empty or unusable file name; " + what);
    return std::nullopt;
  }
  const std::string shown = "\"" + escape_controls(*name) + "\"";
  const char* const kInside = "; name a file inside the manifest's folder (subfolders are fine)";
  if ((*name)[0] == '/') {
    error(n, dotted(section, key), shown + " is an absolute path" + kInside);
    return std::nullopt;
  }
  // Matches ".." only as a whole path component: alone, at the start, in the middle or at the end.
  // "a..b.png" passes, while "a/../b.png" is refused even though it would stay inside.
  if (*name == ".." || name->rfind("../", 0) == 0 || name->find("/../") != std::string::npos ||
      (name->size() >= 3 && name->compare(name->size() - 3, 3, "/..") == 0)) {
    error(n, dotted(section, key),
          shown + " leads out of the manifest's folder (\"..\")" + kInside);
    return std::nullopt;
  }
  return name;
}

std::optional<std::vector<uint8_t>> TomlReader::hex(const char* section, const char* key,
                                                    size_t limit) {
  std::optional<std::string> text = string(section, key, false, "hex digits, two per byte");
  if (!text) return std::nullopt;
  std::vector<uint8_t> bytes;
  int digits = 0;
  unsigned acc = 0;
  for (char c : *text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    const int v = hex_digit(c);
    if (v < 0) {
      error(find(section, key), dotted(section, key),
            "'" + escape_controls(std::string(1, c)) +
                "' is not a hex digit; write bytes as hex digits, two per byte");
      return std::nullopt;
    }
    // Digits pair up across whitespace: "4 f" gives 4, then 4 * 16 + 15 = 79, one byte 0x4f.
    acc = acc * 16 + static_cast<unsigned>(v);
    if (++digits == 2) {
      bytes.push_back(static_cast<uint8_t>(acc));
      digits = 0;
      acc = 0;
    }
  }
  if (digits != 0) {
    error(find(section, key), dotted(section, key), "an odd number of hex digits; two per byte");
    return std::nullopt;
  }
  if (bytes.size() > limit) {
    error(find(section, key), dotted(section, key),
          std::to_string(bytes.size()) + " bytes, at most " + std::to_string(limit) + " fit here");
    return std::nullopt;
  }
  return bytes;
}

// The default case takes the remaining value types, which in TOML are dates, times and the two
// combined.
const char* TomlReader::type_name(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a fractional number";
    case toml::node_type::boolean:
      return "true/false";
    default:
      return "a date or time";
  }
}

}  // namespace retrace
