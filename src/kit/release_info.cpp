/*
 * Turns the facts of a release into the bytes of its two info files, and derives file names from
 * the intro's name. make_info_files runs make_diz and make_nfo, which each gather lines in a Lines
 * object and pass them to dos_text for the line ends. Text comes in as UTF-8 and is converted to
 * code page 437 before wrap_text breaks it, so one byte is one column wherever widths are counted.
 * A counter passed by reference through both builders adds up the replaced characters. Optional
 * parts such as the group or the greetings add no line when they are absent.
 */
#include "kit/release_info.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "formats/message_text.h"
#include "platform/retrace_clock.h"

namespace retrace {

namespace {

// Code page 437's double-line frame.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8', kBottomRight = '\xBC',
               kAcross = '\xCD', kDown = '\xBA';
// The .nfo's frame and text stay inside 78 columns, as viewers show 80
// with a margin.
constexpr size_t kFrameWidth = 78;
constexpr size_t kIndent = 2;

std::string seconds_text(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

std::string size_text(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three: 1234567 gets one
    // before its second and its fifth digit, 1,234,567. The test on i keeps 123456 from starting
    // with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out + (n == 1 ? " byte" : " bytes");
}

// Lines in code page 437, each at most `width` columns.
class Lines {
 public:
  // Holds a reference to the caller's counter, so the counter must outlive this object; several
  // Lines may share one, as the title and the body of the .nfo do.
  explicit Lines(size_t& replaced) : replaced_(replaced) {}

  // UTF-8 text, converted, wrapped after `indent` spaces; later lines of
  // it after `hang` more.
  void text(const std::string& utf8, size_t width, size_t indent = 0, size_t hang = 0) {
    // Converted once, before wrapping, so each replaced character is counted once however often
    // the text is wrapped. The width must be greater than indent and hang together, as the
    // subtraction is unsigned.
    const std::vector<std::string> wrapped = wrap_text(cp437_text(utf8, replaced_), width - indent);
    // wrap_text returns at least one line, even for empty text, so the first element exists.
    lines_.push_back(std::string(indent, ' ') + wrapped[0]);
    if (wrapped.size() == 1) return;
    // The rest wraps again at the narrower width.
    std::string rest;
    // The first line had the room of the hang too: with width 78, indent 4 and hang 2 it takes 74
    // columns, the later ones 72. They are joined again and broken anew to fit.
    for (size_t j = 1; j < wrapped.size(); ++j) rest += (j == 1 ? "" : " ") + wrapped[j];
    for (const std::string& l : wrap_text(rest, width - indent - hang))
      lines_.push_back(std::string(indent + hang, ' ') + l);
  }
  // One line as it is laid out, converted but not wrapped.
  void fixed(const std::string& utf8) { lines_.push_back(cp437_text(utf8, replaced_)); }
  void raw(const std::string& cp437) { lines_.push_back(cp437); }
  void blank() {
    // Adds nothing at the top or after another empty line, so sections can each end with a blank
    // without doubling it; raw("") adds one regardless.
    if (!lines_.empty() && !lines_.back().empty()) lines_.emplace_back();
  }
  std::vector<std::string>& lines() { return lines_; }

 private:
  size_t& replaced_;
  std::vector<std::string> lines_;
};

std::vector<uint8_t> dos_text(const std::vector<std::string>& lines) {
  std::vector<uint8_t> out;
  for (const std::string& l : lines) {
    // Trailing spaces are dropped, and the last line gets its CR and LF like the others.
    size_t end = l.size();
    while (end > 0 && l[end - 1] == ' ') --end;
    out.insert(out.end(), l.begin(), l.begin() + static_cast<std::ptrdiff_t>(end));
    out.push_back('\r');
    out.push_back('\n');
  }
  return out;
}

// "at PARTY, DATE", "at PARTY", "DATE", or "".
std::string where_and_when(const ReleaseInfo& info) {
  std::string s;
  if (info.party) s = "at " + *info.party;
  if (info.date) s += (s.empty() ? "" : ", ") + *info.date;
  return s;
}

// "Linux x86-64, Windows, DOS with VGA (+ Sound Blaster for the music) and
// any browser", from the players in the release.
std::string platforms_text(const ReleaseFacts& f) {
  std::vector<std::string> names;
  for (const ReleaseEntry& e : f.files) {
    if (!e.platform.empty()) names.push_back(e.platform);
  }
  std::string s;
  for (size_t i = 0; i < names.size(); ++i)
    s += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return s;
}

std::vector<uint8_t> make_diz(const ReleaseFacts& f, size_t& replaced) {
  Lines out(replaced);
  out.text(f.name, kDizColumns);
  if (!f.flash_warning.empty()) out.text("Photosensitivity warning: it flashes.", kDizColumns);
  if (f.info) {
    if (f.info->group) out.text("by " + *f.info->group, kDizColumns);
    const std::string at = where_and_when(*f.info);
    if (!at.empty()) out.text(at, kDizColumns);
  }
  const Timeline& t = f.timeline;
  std::string about = std::string("A VGA intro") + (f.music ? " with music" : "");
  // text_pass stays 0 when the scroll speed is 0, and then there is no pass to time. The factor
  // 1000.0 makes the product a double, so a large count of retraces cannot overflow 32 bits.
  if (t.text_pass > 0) {
    about += ": its text scrolls from " + seconds_text(retrace_seconds(t.scroller)) +
             ", one pass of it in " + seconds_text(t.text_pass * 1000.0 / kRetraceMilliHz) + ".";
  } else {
    about += ".";
  }
  out.text(about, kDizColumns);
  const std::string plays = platforms_text(f);
  if (!plays.empty()) out.text("For " + plays + ".", kDizColumns);
  out.text("Screenshots, a GIF and a video inside.", kDizColumns);
  std::vector<std::string>& lines = out.lines();
  // Lines past the limit are cut from the end, so the order above is the order of importance: the
  // line about the screenshots goes first.
  if (lines.size() > kDizLines) lines.resize(kDizLines);
  return dos_text(lines);
}

// A line of the frame around the title: the text centred between its sides.
std::string framed(const std::string& cp437) {
  const size_t inner = kFrameWidth - 2;
  // The text must be at most 76 columns, or the unsigned subtraction wraps. An odd space left over
  // goes to the right: 5 columns of text get 35 spaces before and 36 after.
  const size_t left = (inner - cp437.size()) / 2;
  return kDown + std::string(left, ' ') + cp437 + std::string(inner - left - cp437.size(), ' ') +
         kDown;
}

std::vector<uint8_t> make_nfo(const ReleaseFacts& f, size_t& replaced) {
  Lines out(replaced);
  if (!f.flash_warning.empty()) {
    out.text(f.flash_warning, kFrameWidth, kIndent);
    out.blank();
  }
  out.raw(kTopLeft + std::string(kFrameWidth - 2, kAcross) + kTopRight);
  out.raw(framed(""));
  // The title is wrapped in a list of its own at 72 columns, which leaves at least two spaces
  // inside each side of the frame. Its lines are already converted, so they go on through raw; a
  // second conversion would read code page 437 bytes as UTF-8.
  Lines title(replaced);
  title.text(f.name, kFrameWidth - 6);
  if (f.info && f.info->group) title.text("by " + *f.info->group, kFrameWidth - 6);
  if (f.info && !where_and_when(*f.info).empty())
    title.text(where_and_when(*f.info), kFrameWidth - 6);
  for (const std::string& l : title.lines()) out.raw(framed(l));
  out.raw(framed(""));
  out.raw(kBottomLeft + std::string(kFrameWidth - 2, kAcross) + kBottomRight);
  out.blank();

  if (f.info && !f.info->credits.empty()) {
    out.text("Credits", kFrameWidth, kIndent);
    for (const std::string& c : f.info->credits) {
      if (c.empty()) {
        // An empty credit is a deliberate gap, kept even when several follow each other.
        out.raw("");
      } else {
        out.text(c, kFrameWidth, 2 * kIndent, kIndent);
      }
    }
    out.blank();
  }

  const Timeline& t = f.timeline;
  out.text("How it runs (with no key pressed)", kFrameWidth, kIndent);
  const struct {
    const char* phase;
    uint32_t retrace;
  } phases[] = {
      {"opening", t.opening}, {"wipe", t.wipe}, {"reveal", t.reveal}, {"scroller", t.scroller}};
  for (const auto& p : phases) {
    char line[80];
    std::snprintf(line, sizeof line, "    %-10s from %9s  (retrace %u)", p.phase,
                  seconds_text(retrace_seconds(p.retrace)).c_str(), p.retrace);
    // Goes through fixed because wrapping would shrink the runs of spaces that align the columns.
    out.fixed(line);
  }
  if (t.text_pass > 0) {
    out.text("One pass of the text takes " + seconds_text(t.text_pass * 1000.0 / kRetraceMilliHz) +
                 " (" + std::to_string(t.text_pass) +
                 " retraces at 70.086 a second); it repeats until a key is pressed.",
             kFrameWidth, 2 * kIndent);
  } else {
    out.text("The text stands still; the intro plays until a key is pressed.", kFrameWidth,
             2 * kIndent);
  }
  if (f.music) out.text("With music: every player plays it.", kFrameWidth, 2 * kIndent);
  out.blank();

  out.text("In this archive", kFrameWidth, kIndent);
  for (const ReleaseEntry& e : f.files) {
    out.text(e.name + ", " + size_text(e.size), kFrameWidth, 2 * kIndent, kIndent);
    std::string about = e.what;
    if (!e.needs.empty()) about += "; plays on " + e.needs;
    out.text(about, kFrameWidth, 3 * kIndent, kIndent);
  }
  out.blank();

  if (f.info && !f.info->greetings.empty()) {
    out.text("Greetings", kFrameWidth, kIndent);
    std::string all;
    for (size_t i = 0; i < f.info->greetings.size(); ++i)
      all += (i == 0 ? "" : ", ") + f.info->greetings[i];
    out.text(all, kFrameWidth, 2 * kIndent);
    out.blank();
  }
  // Each section ends with a blank line, so the last one's is taken off here.
  std::vector<std::string>& lines = out.lines();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return dos_text(lines);
}

}  // namespace

std::string release_name(const std::string& name) {
  std::string out;
  for (const char c : name) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // Bytes outside ASCII fail both ranges, so a UTF-8 letter of two bytes becomes a single '-':
    // "Héllo World!" gives "h-llo-world", the dash at its end removed below. A name never starts
    // with a dash, as one is added only after a letter or digit.
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
      out += lower;
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  if (out.empty()) return "intro";
  // Only com1 to com9 and lpt1 to lpt9 match, by the exact length of four; "com10" stays as it is.
  const bool numbered = out.size() == 4 && (out.rfind("com", 0) == 0 || out.rfind("lpt", 0) == 0) &&
                        out[3] >= '1' && out[3] <= '9';
  if (numbered || out == "con" || out == "prn" || out == "aux" || out == "nul") out += "-intro";
  return out;
}

std::string dos_file_name(const std::string& release_name) {
  // The cut can end on a dash, which is dropped: "seventh-heaven" gives "seventh-", then
  // "seventh.exe".
  std::string stem = release_name.substr(0, 8);
  while (stem.size() > 1 && stem.back() == '-') stem.pop_back();
  return stem + ".exe";
}

// The width must be at least 1, since cutting a word at 0 would take nothing off it and the loop
// would not end. Runs of spaces count as one break. "aaa bbbbbbb" at width 5 gives "aaa", "bbbbb"
// and "bb".
std::vector<std::string> wrap_text(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size()) break;
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end;
    while (!word.empty()) {
      // Room for the word after a joining space; std::min keeps a full line at 0 instead of
      // wrapping below it.
      const size_t room = line.empty() ? width : width - std::min(width, line.size() + 1);
      if (word.size() <= room) {
        line += (line.empty() ? "" : " ") + word;
        word.clear();
      } else if (line.empty()) {
        // A word wider than the line is cut.
        lines.push_back(word.substr(0, width));
        word.erase(0, width);
      } else {
        // The word is kept and tried again on the empty line, where it fits or is cut.
        lines.push_back(line);
        line.clear();
      }
    }
  }
  // Empty text, or only spaces, still gives one empty line, which Lines::text relies on.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

InfoFiles make_info_files(const ReleaseFacts& facts) {
  InfoFiles files;
  files.diz = make_diz(facts, files.replaced);
  // Each character is counted once, though both files carry most of them.
  size_t again = 0;
  files.nfo = make_nfo(facts, again);
  // The larger count stands for both files: 2 in one and 5 in the other give 5, not 7.
  files.replaced = std::max(files.replaced, again);
  return files;
}

}  // namespace retrace
