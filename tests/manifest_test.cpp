// Manifest strings: block bytes as TOML strings and back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/manifest.h"

namespace retrace {
namespace {

TEST(ManifestStrings, EveryByteRoundTripsAndWideCharactersAreRefused) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  const std::string toml = toml_string_from_bytes(all.data(), all.size());
  // What TOML gives for that string: each \u00XX escape as UTF-8.
  std::string utf8;
  for (int i = 0; i < 256; ++i) {
    if (i < 0x80)
      utf8 += static_cast<char>(i);
    else
      utf8 += {static_cast<char>(0xC0 | (i >> 6)), static_cast<char>(0x80 | (i & 0x3F))};
  }
  std::vector<uint8_t> back;
  size_t bad = 0;
  ASSERT_TRUE(bytes_from_toml_string(utf8, back, bad));
  EXPECT_EQ(back, all);
  EXPECT_NE(toml.find("\\u00E9"), std::string::npos);
  EXPECT_NE(toml.find("\\\""), std::string::npos);
  EXPECT_FALSE(bytes_from_toml_string("ok \xE2\x82\xAC", back, bad));  // the euro sign
  EXPECT_EQ(bad, 3u);
}

}  // namespace
}  // namespace retrace
