#include "formats/manifest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <toml++/toml.h>

#include "formats/block_check.h"
#include "host/files.h"
#include "formats/palette_file.h"
#include "formats/png_io.h"
#include "platform/vga.h"

namespace retrace {

namespace {

// Manifests and palettes are small text files; anything larger is a mistake.
constexpr size_t kMaxTextFile = 1u << 20;

struct Section {
  const char* name;  // "" for the top level
  std::vector<const char*> keys;
};

const std::vector<Section>& schema() {
  static const std::vector<Section> kSchema = {
      {"", {"message"}},
      {"opening", {"palette", "title", "credit", "balls", "positions", "turns", "frame", "direction"}},
      {"picture", {"image"}},
      {"scroller", {"text", "text_file", "colour", "row", "speed"}},
      {"raw",
       {"reserved", "message_tail", "strip_area", "text_index", "step_counter", "glyph_font_area",
        "positions_tail", "direction_byte", "text_tail"}},
  };
  return kSchema;
}

size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// ", did you mean 'x'?" when a known name is close enough to be the intent.
std::string suggestion(const std::string& key, const std::vector<std::string>& known) {
  std::string best;
  size_t best_distance = std::max<size_t>(2, key.size() / 3) + 1;
  for (const std::string& k : known) {
    const size_t d = edit_distance(key, k);
    if (d < best_distance) {
      best_distance = d;
      best = k;
    }
  }
  return best.empty() ? std::string() : "; did you mean '" + best + "'?";
}

std::string join_path(const std::string& folder, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  if (folder.empty()) return name;
  return folder + "/" + name;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

// Reads keys off the parsed manifest, reporting each problem once.
class Reader {
 public:
  Reader(std::string file, const toml::table& root, std::vector<std::string>& errors)
      : file_(std::move(file)), root_(root), errors_(errors) {}

  std::string at(const toml::node* node) const {
    if (node != nullptr && node->source().begin.line > 0) {
      return file_ + ":" + std::to_string(node->source().begin.line) + ": ";
    }
    return file_ + ": ";
  }

  void error(const toml::node* node, const std::string& key, const std::string& what) {
    errors_.push_back(at(node) + key + ": " + what);
  }

  static std::string dotted(const char* section, const char* key) {
    return *section ? std::string(section) + "." + key : std::string(key);
  }

  const toml::node* find(const char* section, const char* key) const {
    const toml::table* table = &root_;
    if (*section) {
      const toml::node* t = root_.get(section);
      if (t == nullptr || !t->is_table()) return nullptr;
      table = t->as_table();
    }
    return table->get(key);
  }

  // nullptr (and an error when required) if missing.
  const toml::node* need(const char* section, const char* key, bool required, const char* what) {
    const toml::node* n = find(section, key);
    if (n == nullptr && required) {
      errors_.push_back(file_ + ": " + dotted(section, key) + ": missing; " + what);
    }
    return n;
  }

  std::optional<int64_t> integer(const char* section, const char* key, int64_t lo, int64_t hi,
                                 bool required, const char* what) {
    const toml::node* n = need(section, key, required, what);
    if (n == nullptr) return std::nullopt;
    if (!n->is_integer()) {
      error(n, dotted(section, key), std::string("must be a whole number, found ") + type_name(*n) +
                                         "; " + what);
      return std::nullopt;
    }
    const int64_t v = n->as_integer()->get();
    if (v < lo || v > hi) {
      error(n, dotted(section, key), std::to_string(v) + ", must be " + std::to_string(lo) + ".." +
                                         std::to_string(hi) + " (" + what + ")");
      return std::nullopt;
    }
    return v;
  }

  std::optional<std::string> string(const char* section, const char* key, bool required,
                                    const char* what) {
    const toml::node* n = need(section, key, required, what);
    if (n == nullptr) return std::nullopt;
    if (!n->is_string()) {
      error(n, dotted(section, key),
            std::string("must be a string in quotes, found ") + type_name(*n) + "; " + what);
      return std::nullopt;
    }
    return n->as_string()->get();
  }

  // A file name, relative to the manifest's folder.
  std::optional<std::string> file_name(const char* section, const char* key, bool required,
                                       const char* what) {
    std::optional<std::string> name = string(section, key, required, what);
    if (!name) return std::nullopt;
    if (name->empty() || name->find('\0') != std::string::npos) {
      error(find(section, key), dotted(section, key), "empty or unusable file name; " + std::string(what));
      return std::nullopt;
    }
    return join_path(folder_of(file_), *name);
  }

  // Hex bytes, whitespace ignored, at most `limit` of them.
  std::optional<std::vector<uint8_t>> hex(const char* section, const char* key, size_t limit) {
    std::optional<std::string> text = string(section, key, false, "hex digits, two per byte");
    if (!text) return std::nullopt;
    std::vector<uint8_t> bytes;
    int digits = 0;
    unsigned acc = 0;
    for (char c : *text) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      unsigned v;
      if (c >= '0' && c <= '9') v = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v = static_cast<unsigned>(c - 'A' + 10);
      else {
        error(find(section, key), dotted(section, key),
              std::string("'") + c + "' is not a hex digit; write bytes as hex digits, two per byte");
        return std::nullopt;
      }
      acc = acc * 16 + v;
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

  static const char* type_name(const toml::node& n) {
    switch (n.type()) {
      case toml::node_type::table: return "a table";
      case toml::node_type::array: return "an array";
      case toml::node_type::string: return "a string";
      case toml::node_type::integer: return "an integer";
      case toml::node_type::floating_point: return "a fractional number";
      case toml::node_type::boolean: return "true/false";
      default: return "a date or time";
    }
  }

  const std::string& file() const { return file_; }

 private:
  std::string file_;
  const toml::table& root_;
  std::vector<std::string>& errors_;
};

// Unknown and misplaced keys are errors, so a misspelling never goes unseen.
void check_keys(Reader& r, const toml::table& root, std::vector<std::string>& errors) {
  std::vector<std::string> sections;
  for (const Section& s : schema()) {
    if (*s.name) sections.push_back(s.name);
  }
  auto home_of = [](const std::string& key) -> std::string {
    for (const Section& s : schema()) {
      for (const char* k : s.keys) {
        if (key == k) return *s.name ? "[" + std::string(s.name) + "]" : "the top, before any [section]";
      }
    }
    return "";
  };
  for (auto&& [key, node] : root) {
    const std::string k(key.str());
    if (k == "message") continue;
    const bool is_section = std::find(sections.begin(), sections.end(), k) != sections.end();
    if (is_section) {
      if (!node.is_table()) {
        errors.push_back(r.at(&node) + k + ": must be a section [" + k + "], found " +
                         Reader::type_name(node));
      }
      continue;
    }
    std::vector<std::string> known = sections;
    known.push_back("message");
    std::string hint = suggestion(k, known);
    if (hint.empty() && !home_of(k).empty()) hint = "; it belongs in " + home_of(k);
    errors.push_back(r.at(&node) + k + ": unknown " + (node.is_table() ? "section" : "key") +
                     "; the top level holds message, [opening], [picture], [scroller] and [raw]" +
                     hint);
  }
  for (const Section& s : schema()) {
    if (!*s.name) continue;
    const toml::node* t = root.get(s.name);
    if (t == nullptr || !t->is_table()) continue;
    std::vector<std::string> known(s.keys.begin(), s.keys.end());
    for (auto&& [key, node] : *t->as_table()) {
      const std::string k(key.str());
      if (std::find(known.begin(), known.end(), k) != known.end()) continue;
      std::string hint = suggestion(k, known);
      if (hint.empty() && !home_of(k).empty()) hint = "; it belongs in " + home_of(k);
      std::string list;
      for (const std::string& n : known) list += (list.empty() ? "" : ", ") + n;
      errors.push_back(r.at(&node) + s.name + "." + k + ": unknown key; [" + s.name + "] holds " +
                       list + hint);
    }
  }
}

struct Png {
  IndexedImage image;
  bool ok = false;
};

Png load_png(const std::string& path, uint32_t width, uint32_t height, const char* what,
             std::vector<std::string>& errors) {
  Png p;
  std::string error;
  if (!read_indexed_png(path, p.image, error)) {
    errors.push_back(error);
    return p;
  }
  if (p.image.width != width || p.image.height != height) {
    errors.push_back(path + ": " + std::to_string(p.image.width) + " x " +
                     std::to_string(p.image.height) + " pixels, " + what + " must be " +
                     std::to_string(width) + " x " + std::to_string(height));
    return p;
  }
  p.ok = true;
  return p;
}

// The opening loads colours 0..111 only; a higher index shows whatever the
// display holds there.
void warn_unloaded(const std::string& path, const IndexedImage& image, uint32_t x0, uint32_t w,
                   const char* what, std::vector<std::string>& warnings) {
  size_t count = 0;
  uint32_t fx = 0, fy = 0;
  uint8_t fv = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = x0; x < x0 + w; ++x) {
      const uint8_t v = image.pixels[static_cast<size_t>(y) * image.width + x];
      if (v >= kOpeningColours) {
        if (count++ == 0) {
          fx = x;
          fy = y;
          fv = v;
        }
      }
    }
  }
  if (count > 0) {
    warnings.push_back(path + ": warning: " + what + " pixel (" + std::to_string(fx) + ", " +
                       std::to_string(fy) + ") is " + std::to_string(fv) + (count > 1 ? " (and " + std::to_string(count - 1) + " more)" : std::string()) +
                       ", at or above 112: the opening loads colours 0..111 only, so it shows an"
                       " unloaded colour");
  }
}

void put_palette(const std::vector<Rgb8>& colours, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) {
    const Rgb8 c = i < colours.size() ? colours[i] : Rgb8{0, 0, 0};
    out[3 * i] = dac_from_8bit(c.r);
    out[3 * i + 1] = dac_from_8bit(c.g);
    out[3 * i + 2] = dac_from_8bit(c.b);
  }
}

}  // namespace

bool bytes_from_toml_string(const std::string& utf8, std::vector<uint8_t>& bytes, size_t& bad_at) {
  bytes.clear();
  size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      cp = (c & 0x1Fu) << 6 | (static_cast<uint8_t>(utf8[i + 1]) & 0x3Fu);
      len = 2;
    } else {
      cp = 0x100;  // three or four bytes: above U+00FF
      len = 1;
    }
    if (cp > 0xFF) {
      bad_at = bytes.size();
      return false;
    }
    bytes.push_back(static_cast<uint8_t>(cp));
    i += len;
  }
  return true;
}

std::string toml_string_from_bytes(const uint8_t* bytes, size_t size) {
  std::string s = "\"";
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = bytes[i];
    if (b == '"' || b == '\\') {
      s += '\\';
      s += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      s += static_cast<char>(b);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", b);
      s += buf;
    }
  }
  return s + "\"";
}

bool build_from_manifest(const std::string& manifest_path, IntroData& block,
                         std::vector<std::string>& errors, std::vector<std::string>& warnings) {
  errors.clear();
  warnings.clear();
  std::vector<uint8_t> text;
  std::string error;
  if (!read_file(manifest_path, kMaxTextFile, text, error)) {
    errors.push_back(error);
    return false;
  }
  toml::table root;
  try {
    root = toml::parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                       manifest_path);
  } catch (const toml::parse_error& e) {
    errors.push_back(manifest_path + ":" + std::to_string(e.source().begin.line) + ":" +
                     std::to_string(e.source().begin.column) + ": TOML syntax error: " +
                     std::string(e.description()));
    return false;
  }
  Reader r(manifest_path, root, errors);
  // A misspelt key or section would also show as a missing one: report the
  // spelling alone.
  check_keys(r, root, errors);
  if (!errors.empty()) return false;

  std::memset(&block, 0, sizeof block);

  // The parting message.
  std::vector<uint8_t> message;
  if (const auto m = r.string("", "message", true, "the line printed when the intro ends")) {
    size_t bad = 0;
    const toml::node* n = r.find("", "message");
    if (!bytes_from_toml_string(*m, message, bad)) {
      r.error(n, "message", "character " + std::to_string(bad) +
                                " is above U+00FF; each character must be one byte (\\u0000..\\u00FF)");
    } else if (message.size() > sizeof block.message - 1) {
      r.error(n, "message", std::to_string(message.size()) +
                                " characters, at most 61 fit (62 bytes with the ending \"$\")");
    } else if (const void* dollar = message.empty() ? nullptr : std::memchr(message.data(), '$', message.size())) {
      r.error(n, "message",
              "\"$\" at character " +
                  std::to_string(static_cast<const uint8_t*>(dollar) - message.data()) +
                  "; the message ends at its first \"$\", so it cannot hold one");
    }
  }

  // The opening screen.
  const auto pal_path = r.file_name("opening", "palette", true, "a JASC-PAL file of 112 colours");
  const auto title_path = r.file_name("opening", "title", true, "an indexed PNG of 187 x 14");
  const auto credit_path = r.file_name("opening", "credit", true, "an indexed PNG of 116 x 13");
  const auto balls_path = r.file_name("opening", "balls", true,
                                      "an indexed PNG of 174 x 28: six 29 x 28 balls, largest first");
  const auto turns = r.integer("opening", "turns", 0, 255, true, "direction changes of the balls");
  const auto frame = r.integer("opening", "frame", 0, 5, false, "the ball image drawn first");
  const auto direction = r.string("opening", "direction", false, "\"U\" growing or \"D\" shrinking");
  bool rising = true;
  if (direction) {
    if (*direction != "U" && *direction != "D") {
      r.error(r.find("opening", "direction"), "opening.direction",
              "\"" + *direction + "\", must be \"U\" (frame rises) or \"D\" (frame falls)");
    }
    rising = *direction != "D";
  }
  if (frame && direction && (*direction == "U" || *direction == "D")) {
    if (rising && *frame > 4) {
      r.error(r.find("opening", "frame"), "opening.frame",
              std::to_string(*frame) + " with direction \"U\", must be 0..4");
    } else if (!rising && *frame < 1) {
      r.error(r.find("opening", "frame"), "opening.frame",
              std::to_string(*frame) + " with direction \"D\", must be 1..5");
    }
  } else if (frame && !direction && *frame > 4) {
    r.error(r.find("opening", "frame"), "opening.frame",
            std::to_string(*frame) + " with direction \"U\" (the default), must be 0..4");
  }

  std::vector<uint16_t> offsets;
  if (const toml::node* n = r.need("opening", "positions", true, "up to 30 [x, y] pairs")) {
    if (!n->is_array()) {
      r.error(n, "opening.positions",
              std::string("must be an array of [x, y] pairs, found ") + Reader::type_name(*n));
    } else if (n->as_array()->size() > kMaxBalls) {
      r.error(n, "opening.positions",
              std::to_string(n->as_array()->size()) + " balls, at most 30");
    } else {
      size_t i = 0;
      for (const toml::node& p : *n->as_array()) {
        const std::string key = "opening.positions[" + std::to_string(i++) + "]";
        const toml::array* pair = p.as_array();
        if (pair == nullptr || pair->size() != 2 || !(*pair)[0].is_integer() ||
            !(*pair)[1].is_integer()) {
          r.error(&p, key, "must be a pair of whole numbers [x, y]");
          continue;
        }
        const int64_t x = (*pair)[0].as_integer()->get();
        const int64_t y = (*pair)[1].as_integer()->get();
        const std::string xy = "x " + std::to_string(x) + ", y " + std::to_string(y);
        bool ok = true;
        if (x < 0 || x > static_cast<int64_t>(kScreenWidth - kBallWidth)) {
          r.error(&p, key, xy + ": the ball's columns must lie within the screen's 0..319, so x must be 0..291");
          ok = false;
        }
        if (y < 47 || y > 142) {
          r.error(&p, key, xy + ": the ball's 28 rows must lie within the middle band 47..169, so y must be 47..142");
          ok = false;
        }
        if (ok) offsets.push_back(static_cast<uint16_t>(y * kScreenWidth + x));
      }
    }
  }

  // The picture and the scroller.
  const auto picture_path = r.file_name("picture", "image", true,
                                        "an indexed PNG of 320 x 200 with its 256-colour palette");
  const toml::node* text_node = r.find("scroller", "text");
  const toml::node* file_node = r.find("scroller", "text_file");
  std::optional<std::string> inline_text, text_path;
  if (text_node != nullptr && file_node != nullptr) {
    r.error(file_node, "scroller.text_file", "given together with scroller.text; keep only one");
  } else if (text_node != nullptr) {
    inline_text = r.string("scroller", "text", true, "the scrolling text");
  } else {
    text_path = r.file_name("scroller", "text_file", false, "");
    if (file_node == nullptr) {
      errors.push_back(manifest_path +
                       ": scroller.text_file: missing; name the text file (or give scroller.text)");
    }
  }
  const auto colour = r.integer("scroller", "colour", 0, 255, true, "palette index of the text");
  const auto row = r.integer("scroller", "row", 0, kScreenHeight - kStripRows, true,
                             "top row of the 8-row text band");
  const auto speed = r.integer("scroller", "speed", 0, kStripWidth, true, "pixels per frame, even");
  if (speed && *speed % 2 != 0) {
    r.error(r.find("scroller", "speed"), "scroller.speed",
            std::to_string(*speed) + ", must be even (0..328; 2, 4 or 8 keep letters 8 pixels apart)");
  }

  // Bytes the player never reads, and working state, for exact round trips.
  const auto raw_reserved = r.hex("raw", "reserved", sizeof block.reserved);
  const auto raw_strip = r.hex("raw", "strip_area", sizeof block.strip_area);
  const auto raw_glyph = r.hex("raw", "glyph_font_area", sizeof block.glyph_font_area);
  const auto raw_message_tail = r.hex("raw", "message_tail", sizeof block.message - 1);
  const auto raw_positions_tail = r.hex("raw", "positions_tail", 2 * kMaxBalls);
  const auto raw_text_tail = r.hex("raw", "text_tail", sizeof block.scroll_text - 1);
  const auto raw_text_index = r.integer("raw", "text_index", 0, 0xFFFF, false,
                                        "text byte taken last; 65535 for none");
  const auto raw_step_counter = r.integer("raw", "step_counter", 0, 0xFFFF, false,
                                          "pixels scrolled since the last letter");
  const auto raw_direction_byte = r.integer("raw", "direction_byte", 0, 255, false,
                                            "the stored byte for direction \"D\"");
  if (raw_direction_byte) {
    if (*raw_direction_byte == kRising || rising) {
      r.error(r.find("raw", "direction_byte"), "raw.direction_byte",
              std::to_string(*raw_direction_byte) +
                  ": stands in for direction \"D\", so it needs opening.direction = \"D\" and must"
                  " not be 85 (\"U\")");
    }
  }

  // The files, each checked in full.
  std::vector<Rgb8> opening_colours;
  bool opening_ok = false;
  if (pal_path) {
    std::vector<uint8_t> bytes;
    if (!read_file(*pal_path, kMaxTextFile, bytes, error)) {
      errors.push_back(error);
    } else if (!parse_jasc_pal(*pal_path, bytes, opening_colours, error)) {
      errors.push_back(error);
    } else if (opening_colours.size() < kOpeningColours) {
      errors.push_back(*pal_path + ": " + std::to_string(opening_colours.size()) +
                       " colours, the opening palette needs 112 (entries 0..111)");
    } else {
      if (opening_colours.size() > kOpeningColours) {
        warnings.push_back(*pal_path + ": warning: " + std::to_string(opening_colours.size()) +
                           " colours; the opening loads the first 112, the rest are ignored");
      }
      opening_ok = true;
    }
  }
  Png title, credit, balls, picture;
  if (title_path) {
    title = load_png(*title_path, kTitleWidth, kTitleHeight, "the title banner", errors);
    if (title.ok) warn_unloaded(*title_path, title.image, 0, kTitleWidth, "title banner", warnings);
  }
  if (credit_path) {
    credit = load_png(*credit_path, kCreditWidth, kCreditHeight, "the credit banner", errors);
    if (credit.ok) warn_unloaded(*credit_path, credit.image, 0, kCreditWidth, "credit banner", warnings);
  }
  if (balls_path) {
    balls = load_png(*balls_path, kBallImages * kBallWidth, kBallHeight,
                     "the six 29 x 28 balls side by side", errors);
    if (balls.ok) {
      for (uint32_t k = 0; k < kBallImages; ++k) {
        const std::string what = "ball image " + std::to_string(k);
        warn_unloaded(*balls_path, balls.image, k * kBallWidth, kBallWidth, what.c_str(), warnings);
      }
    }
  }
  if (picture_path) picture = load_png(*picture_path, kScreenWidth, kScreenHeight, "the picture", errors);

  std::vector<uint8_t> scroll;
  if (inline_text) {
    size_t bad = 0;
    if (!bytes_from_toml_string(*inline_text, scroll, bad)) {
      r.error(text_node, "scroller.text",
              "character " + std::to_string(bad) + " is above U+00FF; text characters must be 0..127");
      scroll.clear();
    }
  } else if (text_path) {
    if (!read_file(*text_path, kMaxTextFile, scroll, error)) {
      errors.push_back(error);
      scroll.clear();
    }
  }
  const std::string text_name = inline_text ? manifest_path + ": scroller.text" : text_path.value_or("");
  if (scroll.size() > sizeof block.scroll_text - 1) {
    errors.push_back(text_name + ": " + std::to_string(scroll.size()) +
                     " bytes of text, at most 4095 (one byte is kept for the end mark)");
  } else {
    size_t controls = 0, first_control = 0;
    for (size_t i = 0; i < scroll.size(); ++i) {
      if (scroll[i] > 127) {
        errors.push_back(text_name + ": byte " + std::to_string(i) + " is " + hex2(scroll[i]) +
                         ", text bytes must be 0..127 (plain ASCII)");
        break;
      }
      if ((scroll[i] < 0x20 || scroll[i] == 0x7F) && controls++ == 0) first_control = i;
    }
    if (controls > 0) {
      warnings.push_back(text_name + ": warning: byte " + std::to_string(first_control) + " is " +
                         hex2(scroll[first_control]) +
                         (controls > 1 ? " (and " + std::to_string(controls - 1) + " more)" : std::string()) +
                         ", a control character; the scroller draws its font glyph (an editor may"
                         " have added a line break at the end)");
    }
  }
  if (raw_text_index && *raw_text_index != kNoTextYet &&
      *raw_text_index >= static_cast<int64_t>(scroll.size())) {
    r.error(r.find("raw", "text_index"), "raw.text_index",
            std::to_string(*raw_text_index) + ", must be 65535 or below the text's length " +
                std::to_string(scroll.size()));
  }
  if (raw_message_tail && raw_message_tail->size() > sizeof block.message - 1 - message.size()) {
    r.error(r.find("raw", "message_tail"), "raw.message_tail",
            std::to_string(raw_message_tail->size()) + " bytes, only " +
                std::to_string(sizeof block.message - 1 - message.size()) +
                " follow the message's \"$\"");
  }
  if (raw_positions_tail && raw_positions_tail->size() > 2 * (kMaxBalls - offsets.size())) {
    r.error(r.find("raw", "positions_tail"), "raw.positions_tail",
            std::to_string(raw_positions_tail->size()) + " bytes, only " +
                std::to_string(2 * (kMaxBalls - offsets.size())) + " follow the end mark");
  }
  if (raw_text_tail && raw_text_tail->size() > sizeof block.scroll_text - 1 - scroll.size()) {
    r.error(r.find("raw", "text_tail"), "raw.text_tail",
            std::to_string(raw_text_tail->size()) + " bytes, only " +
                std::to_string(sizeof block.scroll_text - 1 - scroll.size()) +
                " follow the text's end mark");
  }
  if (!errors.empty()) return false;

  // Everything is known good: lay out the block.
  auto fill = [](uint8_t* out, size_t size, uint8_t standard, const std::optional<std::vector<uint8_t>>& raw) {
    std::memset(out, standard, size);
    if (raw && !raw->empty()) std::memcpy(out, raw->data(), raw->size());
  };
  fill(block.reserved, sizeof block.reserved, 0, raw_reserved);
  if (!message.empty()) std::memcpy(block.message, message.data(), message.size());
  block.message[message.size()] = '$';
  fill(block.message + message.size() + 1, sizeof block.message - message.size() - 1, 0, raw_message_tail);
  fill(block.strip_area, sizeof block.strip_area, 0, raw_strip);
  block.text_index.set(static_cast<uint16_t>(raw_text_index.value_or(kNoTextYet)));
  block.step_counter.set(static_cast<uint16_t>(raw_step_counter.value_or(8)));
  fill(block.glyph_font_area, sizeof block.glyph_font_area, 0, raw_glyph);
  for (size_t i = 0; i < offsets.size(); ++i) block.positions[i].set(offsets[i]);
  block.positions[offsets.size()].set(kPositionsEnd);
  fill(reinterpret_cast<uint8_t*>(&block.positions[offsets.size() + 1]),
       2 * (kMaxBalls - offsets.size()), 0xFF, raw_positions_tail);
  block.ball_frame.set(static_cast<uint16_t>(frame.value_or(0)));
  if (opening_ok) put_palette(opening_colours, kOpeningColours, block.opening_palette);
  block.ball_direction = rising ? kRising : static_cast<uint8_t>(raw_direction_byte.value_or(kFalling));
  block.turns_left = static_cast<uint8_t>(*turns);
  std::memcpy(block.title_banner, title.image.pixels.data(), sizeof block.title_banner);
  std::memcpy(block.credit_banner, credit.image.pixels.data(), sizeof block.credit_banner);
  for (uint32_t k = 0; k < kBallImages; ++k) {
    for (uint32_t y = 0; y < kBallHeight; ++y) {
      std::memcpy(block.ball_frames + k * kBallBytes + y * kBallWidth,
                  balls.image.pixels.data() + static_cast<size_t>(y) * balls.image.width + k * kBallWidth,
                  kBallWidth);
    }
  }
  block.scroll_speed.set(static_cast<uint16_t>(*speed));
  block.shift_words = static_cast<uint8_t>((kStripWidth - *speed) / 2);
  block.text_colour = static_cast<uint8_t>(*colour);
  block.scroll_row = static_cast<uint8_t>(*row);
  if (!scroll.empty()) std::memcpy(block.scroll_text, scroll.data(), scroll.size());
  block.scroll_text[scroll.size()] = kTextEnd;
  fill(block.scroll_text + scroll.size() + 1, sizeof block.scroll_text - scroll.size() - 1, kTextEnd,
       raw_text_tail);
  put_palette(picture.image.palette, kPictureColours, block.picture_palette);
  std::memcpy(block.picture, picture.image.pixels.data(), sizeof block.picture);

  // The block limits again, as the last word: a build never makes a block
  // that check refuses.
  for (const std::string& p : check_block(reinterpret_cast<const uint8_t*>(&block), sizeof block)) {
    errors.push_back(manifest_path + ": the built block breaks a limit: " + p);
  }
  return errors.empty();
}

}  // namespace retrace
