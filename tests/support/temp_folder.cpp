#include "support/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "host/files.h"
#include "support/test_block.h"

namespace retrace::testing {

namespace fs = std::filesystem;

void TempFolder::SetUp() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name =
      std::string("retrace-") + test->test_suite_name() + "." + test->name() + "-XXXXXX";
  for (char& c : name) {
    if (c == '/') c = '-';  // parameterised tests: Suite/Name/param
  }
  std::string dir = (fs::temp_directory_path() / name).string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr) << dir << ": " << std::strerror(errno);
  dir_ = dir;
  // As a folder anyone may read, like those a user makes: the tests that
  // run a command as another user need it.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

void TempFolder::TearDown() {
  if (dir_.empty() || (keep_after_failure_ && HasFailure())) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string TempFolder::write_block(const IntroData& block, const std::string& name) const {
  std::string error;
  EXPECT_TRUE(save_user_file(path(name), block_bytes(block), error)) << error;
  return path(name);
}

}  // namespace retrace::testing
