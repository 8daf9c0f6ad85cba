// Manifest strings: the parting message between UTF-8 and code page 437.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "formats/message_text.h"

namespace retrace {
namespace {

// What TOML reads from a written string.
std::string toml_value(const std::string& written) {
  const toml::table t = toml::parse("m = " + written);
  return std::string(t["m"].value_or(std::string_view()));
}

TEST(MessageText, EveryByteRoundTripsThroughTheTomlString) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  const std::string written = toml_string_from_cp437(all.data(), all.size());
  std::vector<uint8_t> back;
  std::string why;
  ASSERT_TRUE(cp437_from_utf8(toml_value(written), back, why)) << why;
  EXPECT_EQ(back, all);
  // Controls as escapes, the rest as the characters DOS shows.
  EXPECT_NE(written.find("\\u0007"), std::string::npos);
  EXPECT_NE(written.find("\\u007F"), std::string::npos);
  EXPECT_NE(written.find("\\u00A0"), std::string::npos);  // 0xFF, which looks like a space
  EXPECT_NE(written.find("\u00E9"), std::string::npos);   // 0x82
  EXPECT_NE(written.find("\u2591"), std::string::npos);   // 0xB0
  EXPECT_NE(written.find("\\\""), std::string::npos);
}

TEST(MessageText, CharactersBecomeTheBytesThatShowThem) {
  struct Case {
    std::string utf8, bytes;
  };
  const Case cases[] = {
      {"Caf\u00E9 d\u00E9j\u00E0 vu", "Caf\x82 d\x82j\x85 vu"},
      {"\u2591\u2554\u2550\u00DF\u03C0", "\xB0\xC9\xCD\xE1\xE3"},
      // Pictures of control bytes DOS shows, and the controls themselves.
      {"\u263A\u2302", "\x01\x7F"},
      {"a\tb\x07", "a\tb\x07"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    std::string why;
    ASSERT_TRUE(cp437_from_utf8(c.utf8, bytes, why)) << c.utf8 << ": " << why;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.utf8;
  }
}

TEST(MessageText, ACharacterWithoutAByteIsNamed) {
  struct Case {
    std::string utf8, says;
  };
  const Case cases[] = {
      {"ok \u20AC", "character 3 is U+20AC '\u20AC', which code page 437 lacks"},
      {"\u00C0", "character 0 is U+00C0 '\u00C0', which code page 437 lacks"},
      // A control of its own shows nothing, so only its number is named.
      {"x\u0085", "character 1 is U+0085, which code page 437 lacks"},
      // DOS rings the bell rather than showing the picture of byte 7.
      {"ab\u2022",
       "character 2 is U+2022 '\u2022', code page 437's picture for byte 0x07, which "
       "DOS acts on (bell) rather than shows; write \\u0007 if the bell is meant"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    std::string why;
    EXPECT_FALSE(cp437_from_utf8(c.utf8, bytes, why)) << c.utf8;
    EXPECT_EQ(why.rfind(c.says, 0), 0u) << why;
  }
}

TEST(MessageText, InfoFileTextIsCodePage437WithQuestionMarksForTheRest) {
  struct Case {
    std::string utf8, bytes;
    size_t replaced;
  };
  const Case cases[] = {
      {"Caf\u00E9 \u2550\u00A0x", "Caf\x82 \xCD\xFFx", 0},
      // What it lacks, controls and broken UTF-8 alike, is one '?' each.
      {"\u20AC1 \u2603\t\x07", "?1 ???", 4},
      {"a\xC3", "a?", 1},
      // The lower half's pictures are not taken: a viewer may act on the bytes.
      {"\u263A\u2302", "??", 2},
  };
  for (const Case& c : cases) {
    size_t replaced = 0;
    EXPECT_EQ(cp437_text(c.utf8, replaced), c.bytes) << c.utf8;
    EXPECT_EQ(replaced, c.replaced) << c.utf8;
  }
}

}  // namespace
}  // namespace retrace
