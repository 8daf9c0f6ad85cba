// A release's info files from what they are told: their limits hold for
// any field at its longest, and what is not told is not said.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/release_info.h"

namespace retrace {
namespace {

// Fills in the facts of a release, has the DIZ and NFO texts made from them and checks the lines
// for width, count and wording. This helper splits the bytes at CR LF and reports a last line that
// lacks it as a failure, so the tests that use it check the line endings too. The name and
// wrapping rules are tested directly. The shared facts are a bare minimum, to which each test adds
// what it is about.
std::vector<std::string> crlf_lines(const std::vector<uint8_t>& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without CR LF: " << text.substr(at);
      break;
    }
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

ReleaseFacts facts() {
  ReleaseFacts f;
  f.name = "Glint";
  f.timeline.wipe = 300;
  f.timeline.reveal = 400;
  // Retrace 500 is expected as 7.12 s, because 499 retraces lie before it at about 70.09 a second.
  // The text pass below is a duration, so all its 904 retraces count: 904 / 70.09 = 12.90 s.
  f.timeline.scroller = 500;
  f.timeline.text_pass = 904;
  // The last two fields say where a player runs, in a long form for the NFO and a short one for
  // the DIZ. The screenshot leaves both empty.
  f.files = {{"glint-linux", 2593271, "the Linux player", "Linux on x86-64", "Linux x86-64"},
             {"glint.png", 16328, "a screenshot", "", ""}};
  return f;
}

TEST(ReleaseInfo, NamesAreLowerCaseAsciiThatEveryPlatformKeeps) {
  const struct {
    std::string name, file, dos;
  } cases[] = {
      {"Glimmerwork", "glimmerwork", "glimmerw.exe"},
      {"  Glint: \xC3\x9C"
       "ber 2!  ",
       "glint-ber-2", "glint-be.exe"},
      {"ZEP", "zep", "zep.exe"},
      {"\xE2\x98\x83", "intro", "intro.exe"},
      {"Con", "con-intro", "con-intr.exe"},
      {"LPT1", "lpt1-intro", "lpt1-int.exe"},
      {"com10", "com10", "com10.exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(release_name(c.name), c.file) << c.name;
    EXPECT_EQ(dos_file_name(release_name(c.name)), c.dos) << c.name;
  }
}

TEST(ReleaseInfo, WrapsAtSpacesAndCutsWhatIsWiderThanALine) {
  // Runs of spaces count as one, and an empty text still gives one empty line. At width 4 the ten
  // letters are cut into "abcd" and "efgh", and the remaining "ij" shares its line with "k".
  const struct {
    std::string text;
    size_t width;
    std::vector<std::string> lines;
  } cases[] = {
      {"one two three", 7, {"one two", "three"}},
      {"  spaced   out  ", 20, {"spaced out"}},
      {"abcdefghij k", 4, {"abcd", "efgh", "ij k"}},
      {"", 10, {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_text(c.text, c.width), c.lines) << c.text;
}

TEST(ReleaseInfo, EveryFieldAtItsLongestStaysWithinTheLimits) {
  ReleaseFacts f = facts();
  // Both are 200 bytes long. One has no space to break at, the other has one after four letters
  // and then a word wider than any line.
  const std::string long_line(200, 'w'), words = "word " + std::string(195, 'x');
  f.name = words;
  f.flash_warning = "flashes 7 times a second over 34% of the screen in the opening";
  ReleaseInfo info;
  info.group = info.party = info.date = long_line;
  // Sixty entries are far more than the DIZ has lines for, so its line limit is put to the test.
  info.credits.assign(60, words);
  info.greetings.assign(60, long_line);
  f.info = info;
  f.files.push_back({std::string(120, 'n') + ".exe", 1, long_line, long_line, long_line});
  const InfoFiles out = make_info_files(f);
  const std::vector<std::string> diz = crlf_lines(out.diz), nfo = crlf_lines(out.nfo);
  EXPECT_LE(diz.size(), kDizLines);
  for (const std::string& l : diz) EXPECT_LE(l.size(), kDizColumns) << l;
  for (const std::string& l : nfo) EXPECT_LE(l.size(), kNfoColumns) << l;
  // The frame's sides stand in one column however long the name.
  size_t framed = 0;
  for (const std::string& l : nfo) {
    // Byte BA is the double vertical bar of code page 437, which starts the lines between the
    // frame's top and bottom.
    if (l.empty() || l[0] != '\xBA') continue;
    ++framed;
    EXPECT_EQ(l.size(), 78u);
    EXPECT_EQ(l.back(), '\xBA');
  }
  // Without this count the checks in the loop would also pass if no framed line were found.
  EXPECT_GE(framed, 6u);
  // All the text is ASCII, so no character had to be replaced.
  EXPECT_EQ(out.replaced, 0u);
}

TEST(ReleaseInfo, WhatIsNotGivenIsNotSaid) {
  const auto text = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
  ReleaseFacts bare = facts();
  const InfoFiles none = make_info_files(bare);
  const std::string nfo = text(none.nfo), diz = text(none.diz);
  for (const char* absent : {"Credits", "Greetings", "WARNING", "warning", "music"}) {
    EXPECT_EQ(nfo.find(absent), std::string::npos) << absent;
    EXPECT_EQ(diz.find(absent), std::string::npos) << absent;
  }
  // No group, party or date: the name alone in the frame and atop the DIZ.
  for (const std::string& l : crlf_lines(none.diz)) {
    // rfind with position 0 looks at the line's start alone, so "by " further inside a line does
    // not count.
    EXPECT_NE(l.rfind("by ", 0), 0u) << l;
    EXPECT_NE(l.rfind("at ", 0), 0u) << l;
  }
  // "by " with no name after it, centred in the 76 columns between the sides, would stand after
  // (76 - 3) / 2 = 36 spaces.
  EXPECT_EQ(nfo.find("\xBA" + std::string(36, ' ') + "by"), std::string::npos);
  EXPECT_EQ(crlf_lines(none.nfo).at(0)[0], '\xC9');  // the frame comes first
  // What the kit knows is always there.
  for (const char* known :
       {"Glint", "scroller   from    7.12 s  (retrace 500)", "One pass of the text takes 12.90 s",
        "glint-linux, 2,593,271 bytes", "plays on Linux on x86-64"})
    EXPECT_NE(nfo.find(known), std::string::npos) << known << "\n" << nfo;
  EXPECT_NE(diz.find("For Linux x86-64."), std::string::npos) << diz;

  ReleaseFacts told = facts();
  told.music = true;
  told.flash_warning = "Photosensitivity warning: flashes 7 times a second.";
  ReleaseInfo info;
  info.party = "Winter Party";
  info.greetings = {"Gamma", "Delta"};
  told.info = info;
  const InfoFiles some = make_info_files(told);
  const std::vector<std::string> lines = crlf_lines(some.nfo);
  // With a warning the frame no longer comes first: the warning and an empty line precede it.
  EXPECT_EQ(lines.at(0), "  Photosensitivity warning: flashes 7 times a second.");
  EXPECT_EQ(lines.at(1), "");
  const std::string said = text(some.nfo);
  EXPECT_NE(said.find("at Winter Party"), std::string::npos);
  EXPECT_EQ(said.find("Winter Party,"), std::string::npos);  // no date to follow it
  EXPECT_NE(said.find("Gamma, Delta"), std::string::npos);
  // The info is present here but its credits are empty, and the heading must still be left out.
  EXPECT_EQ(said.find("Credits"), std::string::npos);
  EXPECT_NE(text(some.diz).find("with music"), std::string::npos);
}

}  // namespace
}  // namespace retrace
