// The music an exported desktop player carries after its image, read back
// as the player reads its own file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/carried_music.h"

namespace retrace {
namespace {

// Runs take_carried_music on a vector in place of a file. The callback stands in for the file
// reads, and module, start and problem are handed straight through for the caller to inspect.
CarriedMusic take(const std::vector<uint8_t>& file, std::vector<uint8_t>& module, uint32_t& start,
                  std::string& problem, uint64_t limit = 1 << 20) {
  return take_carried_music(
      file.size(), limit,
      [&](uint64_t at, size_t bytes, uint8_t* into) {
        // A read may end exactly at the last byte, which it has to, since the trailer is the last
        // thing in the file.
        if (at + bytes > file.size()) return false;
        std::memcpy(into, file.data() + at, bytes);
        return true;
      },
      module, start, problem);
}

TEST(CarriedMusic, TheModuleAndItsStartComeBackFromTheEndOfTheImage) {
  const std::vector<uint8_t> image(5000, 0x90);
  // The zero byte in the middle shows that the module is carried by its length and not cut off
  // like a C string.
  const std::vector<uint8_t> module = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', 0, 1, 2};
  std::vector<uint8_t> file = image;
  // The four bytes of the start value all differ, so a swapped byte order would show.
  append_music(file, module, 0x01020304);
  ASSERT_EQ(file.size(), image.size() + module.size() + kMusicTrailerBytes);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin()));  // the image as it was
  std::vector<uint8_t> got;
  uint32_t start = 0;
  std::string problem;
  ASSERT_EQ(take(file, got, start, problem), CarriedMusic::kFound) << problem;
  EXPECT_EQ(got, module);
  EXPECT_EQ(start, 0x01020304u);
}

TEST(CarriedMusic, APlayerWithoutMusicHasNoneAndABrokenTrailerIsSaid) {
  std::vector<uint8_t> got;
  uint32_t start = 0;
  std::string problem;
  // As built: no trailer, however the image ends.
  EXPECT_EQ(take(std::vector<uint8_t>(5000, 0), got, start, problem), CarriedMusic::kNone);
  // Three bytes cannot hold a trailer, whose size field alone takes eight, so the length has to be
  // checked before counting back from the end.
  EXPECT_EQ(take(std::vector<uint8_t>(3, 0), got, start, problem), CarriedMusic::kNone);
  std::vector<uint8_t> marker_only(kMusicMarker, kMusicMarker + kMusicMarkerBytes);
  EXPECT_EQ(take(marker_only, got, start, problem), CarriedMusic::kNone);

  std::vector<uint8_t> file(100, 0);
  append_music(file, std::vector<uint8_t>(50, 7), 1);
  struct Case {
    const char* what;
    uint64_t size;
  };
  // The image and module take 100 + 50 = 150 bytes, so 151 is the smallest size that cannot fit
  // before the trailer.
  for (const Case& c :
       {Case{"empty", 0}, Case{"longer than the file", 151}, Case{"over the limit", 1ull << 40}}) {
    std::vector<uint8_t> broken = file;
    // Overwrites only the size, the trailer's first eight bytes, lowest byte first: 151 becomes
    // 0x97 and seven zeros. The rest stays as append_music wrote it, so the result is kBroken and
    // not kNone.
    for (int i = 0; i < 8; ++i)
      broken[broken.size() - kMusicTrailerBytes + i] = static_cast<uint8_t>(c.size >> (8 * i));
    // Cleared so that a message left by the case before cannot satisfy the search below.
    problem.clear();
    EXPECT_EQ(take(broken, got, start, problem), CarriedMusic::kBroken) << c.what;
    EXPECT_NE(problem.find("does not fit"), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace retrace
