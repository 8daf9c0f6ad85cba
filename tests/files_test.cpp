// Files read and written safely: whole or not at all, devices and links in
// place, every failure naming the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "formats/png_io.h"
#include "host/files.h"
#include "support/command.h"
#include "support/temp_folder.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

class Files : public TempFolder {
 protected:
  size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
};

TEST_F(Files, SaveReplacesWholeAndLeavesNoTemporary) {
  std::string error;
  ASSERT_TRUE(save_file(path("out.bin"), {1, 2, 3}, error)) << error;
  ASSERT_TRUE(save_file(path("out.bin"), {4}, error)) << error;
  std::vector<uint8_t> back;
  ASSERT_TRUE(read_file(path("out.bin"), 100, back, error));
  EXPECT_EQ(back, std::vector<uint8_t>{4});
  EXPECT_EQ(entries(), 1u);
}

TEST_F(Files, FailuresNameTheFileAndLeaveNothing) {
  std::string error;
  EXPECT_FALSE(save_file(path("missing/out.bin"), {1}, error));
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
  fs::create_directory(path("folder"));
  EXPECT_FALSE(save_file(path("folder"), {1}, error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
  EXPECT_EQ(entries(), 1u);

  std::vector<uint8_t> bytes;
  EXPECT_FALSE(read_file(path("nothing"), 10, bytes, error));
  EXPECT_NE(error.find("nothing: no such file"), std::string::npos) << error;
  EXPECT_FALSE(read_file(path("folder"), 10, bytes, error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
}

TEST_F(Files, DevicesAreWrittenInPlace) {
  std::string error;
  EXPECT_TRUE(save_file("/dev/null", {1, 2}, error)) << error;
  EXPECT_FALSE(save_file("/dev/full", {1, 2}, error));
  EXPECT_NE(error.find("no space left"), std::string::npos) << error;
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(Files, LinksKeepTheirLinkAndStdoutIsWrittenInPlace) {
  std::string error;
  ASSERT_TRUE(save_file(path("real.bin"), {1}, error));
  fs::create_symlink(path("real.bin"), path("link.bin"));
  ASSERT_TRUE(save_file(path("link.bin"), {2, 3}, error)) << error;
  EXPECT_TRUE(fs::is_symlink(path("link.bin")));
  EXPECT_EQ(fs::file_size(path("real.bin")), 2u);

  // /dev/stdout standing for a regular file: written through, nothing put in /dev.
  const std::string out = path("stdout.bin");
  const CommandResult r = run_command(std::string(RETRACE_BIN) + " font --png /dev/stdout", out);
  ASSERT_EQ(r.status, 0) << r.err;
  IndexedImage sheet;
  EXPECT_TRUE(read_indexed_png(out, sheet, error)) << error;
  EXPECT_TRUE(fs::exists("/dev/stdout"));
  for (const auto& entry : fs::directory_iterator("/dev"))
    EXPECT_EQ(entry.path().filename().string().rfind(".stdout.", 0), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace retrace::testing
