// Our 8x8 font's form.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/font8x8.h"

namespace retrace {
namespace {

// Checks the font table, 8 bytes a glyph: the space is all zeros, and codes 33 to 126 are neither
// blank nor alike.
TEST(Font, PrintableGlyphsAreDistinctAndSpaceIsBlank) {
  for (int r = 0; r < 8; ++r) EXPECT_EQ(font_8x8_table[8 * ' ' + r], 0);
  std::set<std::string> seen;
  for (int c = 33; c < 127; ++c) {
    // The explicit length keeps zero rows, which would otherwise end the string.
    const std::string glyph(reinterpret_cast<const char*>(font_8x8_table + 8 * c), 8);
    EXPECT_NE(glyph, std::string(8, '\0')) << "glyph " << c << " is blank";
    EXPECT_TRUE(seen.insert(glyph).second) << "glyph " << c << " repeats another";
  }
}

}  // namespace
}  // namespace retrace
