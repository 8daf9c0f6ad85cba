/*
 * Turns the TOML text of a manifest into a Manifest of plain values, adding a line of text to the
 * caller's list for each problem found. read_manifest drives it: it reads the file, scans for
 * over-long dotted keys, parses, and compares the key names with schema(); a failure in one of
 * these steps ends the read. After that one reader function per section runs through a shared
 * TomlReader, and these carry on after an error so that a single run can report many. The order
 * matters in one place: read_opening decides whether the balls rise, and read_raw needs that
 * answer and may replace the direction byte already stored. source_paths then lists the files
 * named by the finished Manifest.
 */
#include "formats/manifest_read.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <toml++/toml.h>

#include "formats/ball_word.h"
#include "formats/colour_match.h"
#include "formats/did_you_mean.h"
#include "formats/manifest.h"
#include "formats/message_text.h"
#include "formats/number_text.h"
#include "formats/player_image.h"
#include "formats/toml_reader.h"
#include "host/files.h"
#include "host/paths.h"

namespace retrace {

namespace {

// One section's name and the keys it may hold; the keys keep their listed order when an error
// message prints them.
struct Section {
  const char* name;  // "" for the top level
  std::vector<const char*> keys;
};

// The one table of accepted names, built on the first call and shared by check_keys and home_of. A
// key that a reader function looks for must also stand here, or check_keys refuses the manifest
// before that function runs.
const std::vector<Section>& schema() {
  static const std::vector<Section> kSchema = {
      {"", {"name", "message"}},
      {"opening",
       {"palette", "title", "credit", "balls", "positions", "word", "turns", "frame", "direction"}},
      {"picture", {"image"}},
      {"scroller", {"text", "text_file", "colour", "row", "speed"}},
      {"music", {"file", "start"}},
      {"release", {"group", "credits", "date", "party", "platforms", "greetings", "screenshot_at"}},
      {"raw",
       {"reserved", "message_tail", "strip_area", "text_index", "step_counter", "glyph_font_area",
        "positions_tail", "direction_byte", "text_tail"}},
  };
  return kSchema;
}

// "[section]" or "the top, before any [section]" for a known key; "" otherwise.
std::string home_of(const std::string& key) {
  // No key name occurs in two sections, so the first match is the only one. A key added under two
  // sections would be reported as belonging to the earlier one.
  for (const Section& s : schema()) {
    for (const char* k : s.keys) {
      if (key == k)
        return *s.name ? "[" + std::string(s.name) + "]" : "the top, before any [section]";
    }
  }
  return "";
}

// A near miss of a name in `known`, else the section where the key belongs.
std::string hint_for(const std::string& key, const std::vector<std::string>& known) {
  // A spelling suggestion wins over a section. For "image" written at the top level, if
  // did_you_mean offers nothing, the hint becomes "; it belongs in [picture]".
  std::string hint = did_you_mean(key, known);
  if (hint.empty() && !home_of(key).empty()) hint = "; it belongs in " + home_of(key);
  return hint;
}

// The line of the first key with more than kMaxKeyParts parts, or 0. Keys
// are counted as TOML writes them: bare or quoted parts joined by dots,
// whitespace allowed around each dot; what strings and comments hold does
// not count.
size_t deep_key_line(std::string_view text) {
  // A rough scan, not a parser: values are counted like keys, so 1.5 makes two parts, which does
  // no harm below the limit. For a.b.c = 1 the count goes 1, 2, 3, drops to 0 at the "=", and is 1
  // after the value.
  size_t line = 1, parts = 0;
  bool after_part = false;  // a bare or quoted part just ended
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      parts = 0;
      after_part = false;
    } else if (c == '#') {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (c == '"' || c == '\'') {
      // A string or a quoted part: skip to its end (three quotes: a
      // multi-line string, lines counted).
      const bool multi = text.substr(i, 3) == std::string_view(c == '"' ? "\"\"\"" : "'''");
      // j starts behind the opening quotes. An empty string "" is not taken for three quotes,
      // because the third character differs, and it closes at once.
      size_t j = i + (multi ? 3 : 1);
      for (; j < text.size(); ++j) {
        // Only double-quoted strings have escapes. In 'C:\' the backslash is an ordinary character
        // and the quote after it closes the string.
        if (c == '"' && text[j] == '\\') {
          ++j;
          if (j < text.size() && text[j] == '\n') ++line;
          continue;
        }
        if (text[j] == '\n') {
          if (!multi) break;
          ++line;
        }
        if (text[j] == c && (!multi || text.substr(j, 3) == text.substr(i, 3))) break;
      }
      // Leaves i on the last closing quote, since the loop's own ++i steps past it. The min keeps
      // i within the text when a multi-line string never closes.
      i = multi ? std::min(j + 2, text.size()) : j;
      // A quoted part counts once whatever it holds: "a.b".c has two parts, not three.
      if (!after_part) ++parts;
      after_part = true;
    } else if (c == '.') {
      // The next name or string is a new part only after a dot; two words with just a space
      // between them count as one.
      after_part = false;
    } else if (c == ' ' || c == '\t') {
      // Keeps after_part as it is, so a . b counts the same two parts as a.b.
      continue;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '+') {
      if (!after_part) ++parts;
      while (i + 1 < text.size() &&
             ((text[i + 1] >= 'A' && text[i + 1] <= 'Z') ||
              (text[i + 1] >= 'a' && text[i + 1] <= 'z') ||
              (text[i + 1] >= '0' && text[i + 1] <= '9') || text[i + 1] == '_' ||
              text[i + 1] == '-' || text[i + 1] == '+'))
        ++i;
      after_part = true;
    } else {
      // Other characters, such as "=", "[", "]" and ",", end the key, so the parts of a header are
      // not added to those of what follows it.
      parts = 0;
      after_part = false;
    }
    // Tested after each token, so the scan stops at the part that goes over: with a limit of 8,
    // the ninth part of a.b.c.d.e.f.g.h.i returns its line.
    if (parts > kMaxKeyParts) return line;
  }
  return 0;
}

// Where a string opened that never closes: its line and its quote (", ',
// """ or '''), or line 0. A one-line string ends at its line's end.
size_t unclosed_string_line(std::string_view text, std::string& quote) {
  // Walks strings and comments as deep_key_line does, so that a quote inside a comment, or one
  // kind of quote inside the other, does not open a string.
  size_t line = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
    } else if (c == '#') {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (c == '"' || c == '\'') {
      const std::string_view three = c == '"' ? "\"\"\"" : "\'\'\'";
      const bool multi = text.substr(i, 3) == three;
      // Kept apart from line, which moves on through a multi-line string; the report must name the
      // line of the opening quote, not the one where the text ran out.
      const size_t start = line;
      size_t j = i + (multi ? 3 : 1);
      bool closed = false;
      for (; j < text.size(); ++j) {
        if (c == '"' && text[j] == '\\') {
          ++j;
          // The escaped character is skipped unseen, so a line break after a backslash has to be
          // counted here or later line numbers would be one short.
          if (j < text.size() && text[j] == '\n') ++line;
          continue;
        }
        if (text[j] == '\n') {
          if (!multi) break;
          ++line;
        }
        if (text[j] == c && (!multi || text.substr(j, 3) == three)) {
          closed = true;
          break;
        }
      }
      if (!closed) {
        quote = multi ? std::string(three) : std::string(1, c);
        return start;
      }
      // Steps to the last closing quote; without the extra 2 the remaining quotes of a multi-line
      // string would be taken for a new one.
      i = multi ? j + 2 : j;
    }
  }
  return 0;
}

// Unknown and misplaced keys are errors, so a misspelling never goes unseen.
void check_keys(TomlReader& r, const toml::table& root) {
  // Names are checked in two passes: first what stands at the top level, then the keys inside each
  // known section. Both go on after an error, so all misspellings show up in one run.
  std::vector<std::string> sections, top_keys;
  for (const Section& s : schema()) {
    if (*s.name) {
      sections.push_back(s.name);
    } else {
      top_keys.assign(s.keys.begin(), s.keys.end());
    }
  }
  // "message, [opening], [picture], [scroller] and [raw]"
  std::string top_level;
  std::vector<std::string> top_names = top_keys;
  for (const std::string& s : sections) top_names.push_back("[" + s + "]");
  for (size_t i = 0; i < top_names.size(); ++i) {
    // Puts a comma before each name but the first, and " and " before the last, so three names
    // read "a, b and c".
    top_level += (i == 0 ? "" : i + 1 == top_names.size() ? " and " : ", ") + top_names[i];
  }
  // Section names go in without brackets here, unlike in top_names, because they are compared with
  // the key as the parser gives it.
  std::vector<std::string> top_known = sections;
  top_known.insert(top_known.end(), top_keys.begin(), top_keys.end());
  for (auto&& [key, node] : root) {
    const std::string k(key.str());
    if (std::find(top_keys.begin(), top_keys.end(), k) != top_keys.end()) continue;
    if (std::find(sections.begin(), sections.end(), k) != sections.end()) {
      // Catches a section name used as a plain key, as in opening = 3, and also [[opening]], which
      // parses as an array of tables.
      if (!node.is_table()) {
        r.error(&node, k, "must be a section [" + k + "], found " + TomlReader::type_name(node));
      }
      continue;
    }
    // Control characters are escaped because a quoted TOML key may contain them and the message
    // would otherwise carry them along.
    r.error(&node, escape_controls(k),
            std::string("unknown ") + (node.is_table() ? "section" : "key") +
                "; the top level holds " + top_level + hint_for(k, top_known));
  }
  for (const Section& s : schema()) {
    if (!*s.name) continue;
    const toml::node* t = root.get(s.name);
    // A section that is absent is no error at this point, and one that is not a table was reported
    // in the first pass.
    if (t == nullptr || !t->is_table()) continue;
    const std::vector<std::string> known(s.keys.begin(), s.keys.end());
    std::string list;
    for (const std::string& n : known) list += (list.empty() ? "" : ", ") + n;
    // A nested header such as [opening.extra] arrives here as a key "extra" of [opening], so it is
    // refused like any other unknown key.
    for (auto&& [key, node] : *t->as_table()) {
      const std::string k(key.str());
      if (std::find(known.begin(), known.end(), k) != known.end()) continue;
      r.error(&node, std::string(s.name) + "." + escape_controls(k),
              "unknown key; [" + std::string(s.name) + "] holds " + list + hint_for(k, known));
    }
  }
}

void read_name(TomlReader& r, Manifest& m) {
  const auto name =
      r.string("", "name", false, "the intro's name, the title of its exported players");
  if (!name) return;
  // title_problem answers with the text of the complaint; an empty answer means the name is
  // accepted. A refused name leaves m.name unset.
  const std::string problem = title_problem(*name);
  if (!problem.empty()) {
    r.error(r.find("", "name"), "name", problem);
    return;
  }
  m.name = *name;
}

void read_message(TomlReader& r, Manifest& m) {
  const auto text = r.string("", "message", true, "the line printed when the intro ends");
  if (!text) return;
  std::string why;
  const toml::node* n = r.find("", "message");
  // The checks build on each other: the text is converted first, so the length limit and the
  // search for "$" work on the code page 437 bytes that are stored, not on UTF-8. An "é" is two
  // bytes in the manifest but one here.
  if (!cp437_from_utf8(*text, m.message, why)) {
    r.error(n, "message", why);
  } else if (m.message.size() > kMaxMessageLength) {
    r.error(n, "message",
            std::to_string(m.message.size()) + " characters, at most " +
                std::to_string(kMaxMessageLength) + " fit (" + std::to_string(kMessageBytes) +
                " bytes with the ending \"$\")");
  } else if (const void* end = m.message.empty()
                                   ? nullptr
                                   : std::memchr(m.message.data(), kMessageEnd, m.message.size())) {
    // The position is a distance from the start of the message, so it counts from 0: in "Hi$" the
    // "$" is at character 2.
    r.error(n, "message",
            "\"$\" at character " +
                std::to_string(static_cast<const uint8_t*>(end) - m.message.data()) +
                "; the message ends at its first \"$\", so it cannot hold one");
  }
}

// The opening's files, turns and the balls' first frame and direction.
// Returns whether the balls rise.
bool read_opening(TomlReader& r, Manifest& m) {
  m.palette = r.file_name("opening", "palette", true,
                          "a JASC-PAL file of " + std::to_string(kOpeningColours) + " colours");
  m.title =
      r.file_name("opening", "title", true, "a PNG of " + size_text(kTitleWidth, kTitleHeight));
  m.credit =
      r.file_name("opening", "credit", true, "a PNG of " + size_text(kCreditWidth, kCreditHeight));
  m.balls = r.file_name("opening", "balls", true,
                        "a PNG of " + size_text(kBallImages * kBallWidth, kBallHeight) + ": six " +
                            size_text(kBallWidth, kBallHeight) + " balls, largest first");
  if (const auto turns =
          r.integer("opening", "turns", 0, UINT8_MAX, true, "direction changes of the balls")) {
    m.turns_left = static_cast<uint8_t>(*turns);
  }
  const auto frame =
      r.integer("opening", "frame", 0, kMaxBallFrame, false, "the ball image drawn first");
  const auto direction =
      r.string("opening", "direction", false, "\"U\" growing or \"D\" shrinking");
  // Without opening.direction the default decides, and the same flag then picks the frame range,
  // the stored byte and the return value.
  bool rising = kDefaultDirection == kRising;
  if (direction) {
    if (*direction != "U" && *direction != "D") {
      r.error(r.find("opening", "direction"), "opening.direction",
              "\"" + escape_controls(*direction) +
                  "\", must be \"U\" (frame rises) or \"D\" (frame falls)");
    }
    // A direction that is neither "U" nor "D" has just been reported and goes on as rising, so
    // that the remaining keys can still be read.
    rising = *direction != "D";
  }
  const FrameRange frames = rising ? kRisingFrames : kFallingFrames;
  // r.integer got the limits for ball images in general; this second test applies the range that
  // goes with the direction. With a misspelt direction neither branch below reports, since it is
  // unknown which range was meant.
  if (frame && (*frame < frames.low || *frame > frames.high)) {
    if (!direction) {
      // Worded apart from the case below because the user never wrote a direction and must be told
      // that the default one set the range.
      r.error(r.find("opening", "frame"), "opening.frame",
              std::to_string(*frame) + " with direction \"U\" (the default), must be " +
                  range_text(frames.low, frames.high));
    } else if (*direction == "U" || *direction == "D") {
      r.error(r.find("opening", "frame"), "opening.frame",
              std::to_string(*frame) + " with direction \"" + *direction + "\", must be " +
                  range_text(frames.low, frames.high));
    }
  }
  if (frame) m.ball_frame = static_cast<uint16_t>(*frame);
  m.ball_direction = rising ? kRising : kFalling;
  return rising;
}

// opening.word: the balls laid out as that word.
void read_word(TomlReader& r, Manifest& m) {
  const toml::node* n = r.find("opening", "word");
  const auto word = r.string("opening", "word", true, "the word the balls spell");
  if (!word) return;
  std::vector<std::pair<int, int>> corners;
  std::string error;
  // On failure nothing is stored: both m.word and m.positions are filled only after the whole word
  // has been laid out.
  if (!lay_out_word(*word, corners, error)) {
    r.error(n, "opening.word", "\"" + escape_controls(*word) + "\": " + error);
    return;
  }
  m.word = *word;
  // Each corner becomes one screen offset, row by row: (3, 2) is stored as 2 * kScreenWidth + 3.
  // read_positions stores its pairs in the same form, so later steps need not know which key was
  // used.
  for (const auto& [x, y] : corners)
    m.positions.push_back(static_cast<uint16_t>(y * kScreenWidth + x));
}

void read_positions(TomlReader& r, Manifest& m) {
  // The mere presence of opening.word decides, not whether it is valid, so a bad word is reported
  // as such and not as missing positions.
  if (r.find("opening", "word") != nullptr) {
    if (r.find("opening", "positions") != nullptr) {
      r.error(r.find("opening", "word"), "opening.word",
              "given together with opening.positions; keep only one");
      return;
    }
    read_word(r, m);
    return;
  }
  const toml::node* n =
      r.need("opening", "positions", true,
             "up to " + std::to_string(kMaxBalls) + " [x, y] pairs (or a word: word = \"ZEP\")");
  if (n == nullptr) return;
  if (!n->is_array()) {
    r.error(n, "opening.positions",
            std::string("must be an array of [x, y] pairs, found ") + TomlReader::type_name(*n));
    return;
  }
  // The count is tested before any pair is looked at, so an overlong list gives one error and not
  // one for each ball. An empty array passes and yields no positions.
  if (n->as_array()->size() > kMaxBalls) {
    r.error(n, "opening.positions",
            std::to_string(n->as_array()->size()) + " balls, at most " + std::to_string(kMaxBalls));
    return;
  }
  size_t i = 0;
  for (const toml::node& p : *n->as_array()) {
    // Counts from 0 and moves on for bad pairs too, so the number in a message is the element's
    // place in the array.
    const std::string key = "opening.positions[" + std::to_string(i++) + "]";
    const toml::array* pair = p.as_array();
    // The size test must come before the two element tests, which index the pair. Whole numbers
    // are required: [1.0, 2] is refused.
    if (pair == nullptr || pair->size() != 2 || !(*pair)[0].is_integer() ||
        !(*pair)[1].is_integer()) {
      r.error(&p, key, "must be a pair of whole numbers [x, y]");
      continue;
    }
    const int64_t x = (*pair)[0].as_integer()->get();
    const int64_t y = (*pair)[1].as_integer()->get();
    const std::string xy = point_text(x, y);
    // x and y are tested separately, so a pair that is wrong in both gets two messages.
    bool ok = true;
    if (x < 0 || x > kMaxBallX) {
      r.error(&p, key,
              xy + ": the ball's columns must lie within the screen's " +
                  range_text(0, kScreenWidth - 1) + ", so x must be " + range_text(0, kMaxBallX));
      ok = false;
    }
    if (y < kMinBallY || y > kMaxBallY) {
      r.error(&p, key,
              xy + ": the ball's " + std::to_string(kBallHeight) +
                  " rows must lie within the middle band " + range_text(kMiddleTop, kMiddleBottom) +
                  ", so y must be " + range_text(kMinBallY, kMaxBallY));
      ok = false;
    }
    // The range tests must come first: the cast to 16 bits would silently turn a negative or huge
    // value into some other offset.
    if (ok) m.positions.push_back(static_cast<uint16_t>(y * kScreenWidth + x));
  }
}

// A palette index, or "#rrggbb" to be found in the picture palette.
void read_text_colour(TomlReader& r, Manifest& m) {
  const std::string what = "the letters' colour: a palette index 0..255 or \"#rrggbb\"";
  const toml::node* n = r.need("scroller", "colour", true, what);
  if (n == nullptr) return;
  // Recorded before the value is examined, for both forms of the colour.
  m.text_colour_at = r.at(n);
  // The type picks the form: a string must be "#rrggbb" and goes to text_rgb, leaving text_colour
  // at its default; everything else is left to r.integer, which takes an index of 0..255.
  if (n->is_string()) {
    Rgb8 c{};
    if (!parse_hex_colour(n->as_string()->get(), c)) {
      r.error(n, "scroller.colour",
              "not a colour of the form \"#rrggbb\" (six hex digits); " + what);
      return;
    }
    m.text_rgb = c;
    return;
  }
  if (const auto colour = r.integer("scroller", "colour", 0, UINT8_MAX, true, what)) {
    m.text_colour = static_cast<uint8_t>(*colour);
  }
}

// The picture, and the scroller's text, colour, row and speed.
void read_picture_and_scroller(TomlReader& r, Manifest& m) {
  m.picture =
      r.file_name("picture", "image", true, "a PNG of " + size_text(kScreenWidth, kScreenHeight));
  const toml::node* text_node = r.find("scroller", "text");
  const toml::node* file_node = r.find("scroller", "text_file");
  // The text comes from exactly one of two keys. When both are given neither is read, and m.text
  // and m.text_file both stay unset.
  if (text_node != nullptr && file_node != nullptr) {
    r.error(file_node, "scroller.text_file", "given together with scroller.text; keep only one");
  } else if (text_node != nullptr) {
    m.text = r.string("scroller", "text", true, "the scrolling text");
    m.text_at = r.at(text_node);
  } else {
    // Asked for as optional, because the message for a missing key is given below, where it can
    // name both ways of supplying the text.
    m.text_file = r.file_name("scroller", "text_file", false, "");
    if (file_node == nullptr) {
      r.error(nullptr, "scroller.text_file", "missing; name the text file (or give scroller.text)");
    }
  }
  read_text_colour(r, m);
  if (const auto row =
          r.integer("scroller", "row", 0, kMaxScrollRow, true,
                    "top row of the " + std::to_string(kStripRows) + "-row text band")) {
    m.scroll_row = static_cast<uint8_t>(*row);
  }
  const auto speed =
      r.integer("scroller", "speed", 0, kMaxScrollSpeed, true, "pixels per frame, even");
  // Zero is even and passes; a speed of 3 leaves a remainder of 1 and is refused, so scroll_speed
  // keeps its default.
  if (speed && *speed % 2 != 0) {
    r.error(r.find("scroller", "speed"), "scroller.speed",
            std::to_string(*speed) + ", must be even (" + range_text(0, kMaxScrollSpeed) +
                "; 2, 4 or 8 keep letters 8 pixels apart)");
  } else if (speed) {
    m.scroll_speed = static_cast<uint16_t>(*speed);
  }
}

// The module and its start: a phase's name or a retrace number.
void read_music(TomlReader& r, const toml::table& root, Manifest& m) {
  // The whole section may be left out, but once [music] is there its file is required.
  if (root.get("music") == nullptr) return;
  m.music_file = r.file_name("music", "file", true, "a module: MOD, S3M, XM or IT");
  const toml::node* n = r.find("music", "start");
  if (n == nullptr) return;
  const std::string what =
      "\"opening\" (the default), \"wipe\", \"reveal\", \"scroller\" or a "
      "retrace number 1.." +
      std::to_string(kMaxMusicStart);
  // A number is kept as its decimal text, so start = 500 becomes "500" and music_start has one
  // type for both forms. A quoted "500" is refused further down, unlike in read_screenshot_at.
  if (n->is_integer()) {
    if (const auto k = r.integer("music", "start", 1, kMaxMusicStart, false, what))
      m.music_start = std::to_string(*k);
    return;
  }
  const auto start = r.string("music", "start", false, what);
  if (!start) return;
  if (*start != "opening" && *start != "wipe" && *start != "reveal" && *start != "scroller") {
    r.error(n, "music.start", "\"" + escape_controls(*start) + "\", must be " + what);
    return;
  }
  m.music_start = *start;
}

// A line of an info file: no control characters (a list gives its lines
// one by one), at most kMaxReleaseLine bytes.
bool release_line(TomlReader& r, const toml::node* n, const std::string& key,
                  const std::string& text) {
  for (const char c : text) {
    // The cast matters where char is signed: the bytes of UTF-8 letters are 0x80 and up, would
    // compare as negative, and would be refused as control characters. Tabs are refused too.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      r.error(n, key,
              "\"" + escape_controls(text) +
                  "\" holds a control character (a line break?); give several lines as an array"
                  " of strings");
      return false;
    }
  }
  // Measured in bytes, so a line of two-byte letters is full after 100 of them.
  if (text.size() > kMaxReleaseLine) {
    r.error(n, key,
            std::to_string(text.size()) + " bytes, at most " + std::to_string(kMaxReleaseLine) +
                " in one line");
    return false;
  }
  return true;
}

// An optional one-line value. A missing key and a refused one both give nullopt; only the second
// adds an error.
std::optional<std::string> release_text(TomlReader& r, const char* key, const std::string& what) {
  const auto text = r.string("release", key, false, what);
  if (!text) return std::nullopt;
  const toml::node* n = r.find("release", key);
  const std::string dotted = TomlReader::dotted("release", key);
  // True for an empty string as well as for one made of spaces alone.
  if (text->find_first_not_of(' ') == std::string::npos) {
    r.error(n, dotted, "empty; leave the key out when there is nothing to say");
    return std::nullopt;
  }
  if (!release_line(r, n, dotted, *text)) return std::nullopt;
  return text;
}

// One string, or an array of them: the lines of a list.
std::vector<std::string> release_lines(TomlReader& r, const char* key, const std::string& what) {
  // The result is all or nothing: one bad element discards the lines gathered before it. An empty
  // result can thus mean absent, empty or wrong, and a caller that cares has to compare
  // r.error_count() before and after.
  const toml::node* n = r.find("release", key);
  const std::string dotted = TomlReader::dotted("release", key);
  std::vector<std::string> lines;
  if (n == nullptr) return lines;
  if (n->is_string()) {
    // A lone string counts as a list of one line; unlike release_text, this accepts an empty
    // string.
    if (release_line(r, n, dotted, n->as_string()->get())) lines.push_back(n->as_string()->get());
    return lines;
  }
  if (!n->is_array()) {
    r.error(n, dotted,
            std::string("must be an array of strings, found ") + TomlReader::type_name(*n) + "; " +
                what);
    return lines;
  }
  const toml::array& a = *n->as_array();
  if (a.size() > kMaxReleaseLines) {
    r.error(n, dotted,
            std::to_string(a.size()) + " lines, at most " + std::to_string(kMaxReleaseLines));
    return {};
  }
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string at = dotted + "[" + std::to_string(i) + "]";
    if (!a[i].is_string()) {
      r.error(&a[i], at,
              std::string("must be a string in quotes, found ") + TomlReader::type_name(a[i]) +
                  "; " + what);
      return {};
    }
    if (!release_line(r, &a[i], at, a[i].as_string()->get())) return {};
    lines.push_back(a[i].as_string()->get());
  }
  return lines;
}

// The players a release may hold, in the zip's order.
const char* const kReleasePlatforms[] = {"linux", "windows", "dos", "web"};

// Gives the names in quotes with commas between them, ready for a message: "linux", "windows",
// "dos", "web".
std::string platform_list() {
  std::string list;
  for (const char* p : kReleasePlatforms)
    list += (list.empty() ? "\"" : ", \"") + std::string(p) + "\"";
  return list;
}

// Matches the names against kReleasePlatforms and fills info.platforms only when all of them are
// valid.
void read_platforms(TomlReader& r, ReleaseInfo& info) {
  const toml::node* n = r.find("release", "platforms");
  if (n == nullptr) return;
  const std::string what = "the players the release holds, of " + platform_list();
  const size_t before_errors = r.error_count();
  const std::vector<std::string> named = release_lines(r, "platforms", what);
  // release_lines returns an empty list for a wrong value too; without this test such a value
  // would also be reported as empty.
  if (r.error_count() != before_errors) return;
  if (named.empty()) {
    r.error(n, "release.platforms", "empty; a release holds at least one player (" + what + ")");
    return;
  }
  // One flag per entry of kReleasePlatforms. Collecting flags first both finds duplicates and
  // sorts: ["web", "linux"] comes out as linux, web.
  bool wanted[std::size(kReleasePlatforms)] = {};
  for (size_t i = 0; i < named.size(); ++i) {
    std::string lower = named[i];
    // Only A to Z are folded, so "DOS" matches "dos" whatever the locale; messages still quote the
    // name as written.
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    size_t p = 0;
    while (p < std::size(kReleasePlatforms) && lower != kReleasePlatforms[p]) ++p;
    // For a lone string there is no element to point at, so the error is placed at the value
    // itself.
    const toml::node* item = n->is_array() ? n->as_array()->get(i) : n;
    if (p == std::size(kReleasePlatforms)) {
      const std::vector<std::string> known(std::begin(kReleasePlatforms),
                                           std::end(kReleasePlatforms));
      r.error(item, "release.platforms",
              "\"" + escape_controls(named[i]) + "\" is no player of a release; " + what +
                  did_you_mean(lower, known));
      return;
    }
    // Compared after folding, so ["dos", "DOS"] counts as given twice.
    if (wanted[p]) {
      r.error(item, "release.platforms", "\"" + escape_controls(named[i]) + "\" given twice");
      return;
    }
    wanted[p] = true;
  }
  for (size_t p = 0; p < std::size(kReleasePlatforms); ++p)
    if (wanted[p]) info.platforms.push_back(kReleasePlatforms[p]);
}

// A moment as --from takes it: a phase's name or a retrace number.
void read_screenshot_at(TomlReader& r, ReleaseInfo& info) {
  const toml::node* n = r.find("release", "screenshot_at");
  if (n == nullptr) return;
  const std::string what =
      "\"opening\", \"wipe\", \"reveal\", \"scroller\" or a retrace number 1.." +
      std::to_string(kMaxShotRetrace) + ", as --from takes it";
  if (n->is_integer()) {
    if (const auto k = r.integer("release", "screenshot_at", 1, kMaxShotRetrace, false, what))
      info.screenshot_at = std::to_string(*k);
    return;
  }
  const auto at = r.string("release", "screenshot_at", false, what);
  if (!at) return;
  if (*at == "opening" || *at == "wipe" || *at == "reveal" || *at == "scroller") {
    info.screenshot_at = *at;
    return;
  }
  int64_t k = 0;
  // At most nine digits keeps k below 1,000,000,000, so the sum cannot overflow; the range is
  // tested afterwards.
  bool digits = !at->empty() && at->size() <= 9;
  for (const char c : *at) {
    // Once false it stays false and k stops growing: "12a" leaves k at 12 but is still refused.
    digits = digits && c >= '0' && c <= '9';
    if (digits) k = k * 10 + (c - '0');
  }
  if (!digits || k < 1 || k > kMaxShotRetrace) {
    r.error(n, "release.screenshot_at", "\"" + escape_controls(*at) + "\", must be " + what);
    return;
  }
  // Written back from the number, so leading zeros go: "0250" is stored as "250".
  info.screenshot_at = std::to_string(k);
}

// What the release's info files say that the kit cannot know.
void read_release(TomlReader& r, const toml::table& root, Manifest& m) {
  // No [release] leaves m.release unset, which is different from a section that is present but
  // empty.
  if (root.get("release") == nullptr) return;
  ReleaseInfo info;
  info.group = release_text(r, "group", "who made the intro");
  info.party = release_text(r, "party", "where it was shown");
  // An unquoted TOML date is a type of its own and is turned into year-month-day text; a quoted
  // one goes through release_text and may be any single line, such as "summer 2026".
  if (const toml::node* d = r.find("release", "date"); d != nullptr && d->is_date()) {
    const toml::date date = d->as_date()->get();
    // Sixteen bytes are enough even for the widest fields the library's date type can hold: 5 + 1
    // + 3 + 1 + 3 characters and the closing zero.
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(date.year),
                  static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
    info.date = text;
  } else {
    info.date = release_text(r, "date", "the release's date, as a date (2026-12-25) or a string");
  }
  info.credits = release_lines(r, "credits", "who did what, one line each");
  info.greetings = release_lines(r, "greetings", "the names greeted, one each");
  read_platforms(r, info);
  read_screenshot_at(r, info);
  m.release = std::move(info);
}

// Bytes the player never reads, and working state, for exact round trips.
void read_raw(TomlReader& r, bool rising, Manifest& m) {
  // Stands in for each byte field that gives no value, so the field ends up empty.
  const std::vector<uint8_t> none;
  m.raw.reserved = r.hex("raw", "reserved", sizeof(IntroData::reserved)).value_or(none);
  m.raw.strip_area = r.hex("raw", "strip_area", sizeof(IntroData::strip_area)).value_or(none);
  m.raw.glyph_font_area =
      r.hex("raw", "glyph_font_area", sizeof(IntroData::glyph_font_area)).value_or(none);
  m.raw.message_tail = r.hex("raw", "message_tail", kMaxMessageLength).value_or(none);
  m.raw.positions_tail = r.hex("raw", "positions_tail", 2 * kMaxBalls).value_or(none);
  m.raw.text_tail = r.hex("raw", "text_tail", kMaxTextLength).value_or(none);
  if (const auto index =
          r.integer("raw", "text_index", 0, UINT16_MAX, false,
                    "text byte taken last; " + std::to_string(kNoTextYet) + " for none")) {
    m.raw.text_index = static_cast<uint16_t>(*index);
  }
  if (const auto counter = r.integer("raw", "step_counter", 0, UINT16_MAX, false,
                                     "pixels scrolled since the last letter")) {
    m.raw.step_counter = static_cast<uint16_t>(*counter);
  }
  const auto direction_byte = r.integer("raw", "direction_byte", 0, UINT8_MAX, false,
                                        "the stored byte for direction \"D\"");
  if (direction_byte) {
    // The byte can only replace a falling direction: kRising would turn the balls round, and with
    // a rising direction there is nothing to replace. For that reason rising must be the value
    // read_opening returned for this same manifest.
    if (*direction_byte == kRising || rising) {
      r.error(r.find("raw", "direction_byte"), "raw.direction_byte",
              std::to_string(*direction_byte) +
                  ": stands in for direction \"D\", so it needs opening.direction = \"D\" and must"
                  " not be " +
                  std::to_string(kRising) + " (\"U\")");
    } else {
      // Overwrites what read_opening stored, so it has to run after it.
      m.ball_direction = static_cast<uint8_t>(*direction_byte);
    }
  }
  // These keys are optional, so find may give nullptr and r.at has to cope with that.
  m.raw.message_tail_at = r.at(r.find("raw", "message_tail"));
  m.raw.positions_tail_at = r.at(r.find("raw", "positions_tail"));
  m.raw.text_tail_at = r.at(r.find("raw", "text_tail"));
  m.raw.text_index_at = r.at(r.find("raw", "text_index"));
}

}  // namespace

bool read_manifest(const std::string& path, Manifest& m, std::vector<std::string>& errors) {
  // Clears whatever the caller's object held, so values from an earlier read cannot survive a
  // failed one.
  m = Manifest{};
  m.path = path;
  m.folder = folder_of(path);
  const std::string shown = shown_path(path);
  std::vector<uint8_t> text;
  std::string error;
  const ReadResult read = read_regular_file(path, kManifestRule, kMaxManifestSize, text, error);
  // Replaces the reader's own text for this one case, to name the limit in KB and suggest a wrong
  // path.
  if (read.error == ReadError::too_large) {
    error = shown + ": larger than " + std::to_string(kMaxManifestSize / 1024) +
            " KB, far more than any manifest needs; is it the right file?";
  }
  if (!read) {
    errors.push_back(error);
    return false;
  }
  const std::string_view toml_text(reinterpret_cast<const char*>(text.data()), text.size());
  // Has to come before toml::parse, since the limit is there to keep the library from ever seeing
  // such a key.
  if (const size_t line = deep_key_line(toml_text)) {
    errors.push_back(shown + ":" + std::to_string(line) + ": a key of more than " +
                     std::to_string(kMaxKeyParts) +
                     " dotted parts; a manifest's keys have two at most (section.key)");
    return false;
  }
  toml::table root;
  try {
    root = toml::parse(toml_text, path);
  } catch (const toml::parse_error& e) {
    std::string quote;
    // The parser reports where it gave up, which for an unclosed string can be far below the quote
    // that caused it. The extra scan runs only when its message mentions a string, and 0 leaves
    // the parser's own position in use.
    const size_t open = e.description().find("string") != std::string_view::npos
                            ? unclosed_string_line(toml_text, quote)
                            : 0;
    if (open != 0) {
      errors.push_back(shown + ":" + std::to_string(open) +
                       ": missing closing quote: the string opened here with " + quote +
                       (quote.size() == 3 ? " never ends" : " does not end on this line"));
      return false;
    }
    errors.push_back(shown + ":" + std::to_string(e.source().begin.line) + ":" +
                     std::to_string(e.source().begin.column) +
                     ": TOML syntax error: " + escape_controls(e.description()));
    return false;
  }
  TomlReader r(shown, root, errors);
  // A misspelt key or section would also show as a missing one: report the
  // spelling alone.
  const size_t before = errors.size();
  check_keys(r, root);
  if (errors.size() != before) return false;

  read_name(r, m);
  read_message(r, m);
  // Kept for read_raw, which runs last and must know whether a direction byte is allowed.
  const bool rising = read_opening(r, m);
  read_positions(r, m);
  read_picture_and_scroller(r, m);
  read_music(r, root, m);
  read_release(r, root, m);
  read_raw(r, rising, m);
  // True means that the sections were gone through, not that they were right; the caller must look
  // at errors as well.
  return true;
}

std::vector<std::string> source_paths(const Manifest& m) {
  std::vector<std::string> paths;
  // Unset names are skipped: text_file when the text is inline, music_file when there is no
  // [music]. The pointers avoid copying the optionals, hence the double dereference below.
  for (const auto* name :
       {&m.palette, &m.title, &m.credit, &m.balls, &m.picture, &m.text_file, &m.music_file}) {
    if (*name) paths.push_back(join_path(m.folder, **name));
  }
  return paths;
}

}  // namespace retrace
