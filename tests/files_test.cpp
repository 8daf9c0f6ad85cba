// Files read and written safely: whole or not at all, devices in place,
// every failure naming the file. (Links and /dev/stdout, which need the
// kit's program, are in font_command_test.cpp.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/intro_data.h"
#include "formats/block_file.h"
#include "host/files.h"
#include "support/temp_folder.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

class Files : public TempFolder {
 protected:
  size_t entries() const {
    return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
};

TEST_F(Files, SaveReplacesWholeAndLeavesNoTemporary) {
  std::string error;
  ASSERT_TRUE(save_user_file(path("out.bin"), {1, 2, 3}, error)) << error;
  ASSERT_TRUE(save_user_file(path("out.bin"), {4}, error)) << error;
  std::vector<uint8_t> back;
  ASSERT_TRUE(read_file(path("out.bin"), 100, back, error));
  EXPECT_EQ(back, std::vector<uint8_t>{4});
  EXPECT_EQ(entries(), 1u);
}

TEST_F(Files, FailuresNameTheFileAndLeaveNothing) {
  std::string error;
  EXPECT_FALSE(save_user_file(path("missing/out.bin"), {1}, error));
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
  fs::create_directory(path("folder"));
  EXPECT_FALSE(save_user_file(path("folder"), {1}, error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
  EXPECT_EQ(entries(), 1u);

  std::vector<uint8_t> bytes;
  EXPECT_FALSE(read_file(path("nothing"), 10, bytes, error));
  EXPECT_NE(error.find("nothing: no such file"), std::string::npos) << error;
  EXPECT_FALSE(read_file(path("folder"), 10, bytes, error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
}

TEST_F(Files, ReadingSaysWhyItFailed) {
  std::string error;
  std::vector<uint8_t> bytes;
  fs::create_directory(path("folder"));
  ASSERT_TRUE(save_user_file(path("four"), {1, 2, 3, 4}, error)) << error;
  EXPECT_EQ(read_file(path("nothing"), 10, bytes, error).error, ReadError::missing);
  EXPECT_EQ(read_file(path("folder"), 10, bytes, error).error, ReadError::not_a_file);
  EXPECT_EQ(read_file(path("four"), 3, bytes, error).error, ReadError::too_large);
  EXPECT_TRUE(read_file(path("four"), 4, bytes, error)) << error;
  // A block file too long to read is refused for its size by that kind, whatever the message.
  ASSERT_TRUE(save_user_file(path("long.block"), std::vector<uint8_t>(kIntroDataSize + 2), error));
  auto block = std::make_unique<IntroData>();
  EXPECT_FALSE(load_block(path("long.block"), *block, error));
  EXPECT_EQ(error, path("long.block") + ": size: more than 81028 bytes, must be exactly 81028");
}

TEST_F(Files, DevicesAreWrittenInPlace) {
  std::string error;
  EXPECT_TRUE(save_user_file("/dev/null", {1, 2}, error)) << error;
  EXPECT_FALSE(save_user_file("/dev/full", {1, 2}, error));
  EXPECT_NE(error.find("no space left"), std::string::npos) << error;
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
}  // namespace retrace::testing
