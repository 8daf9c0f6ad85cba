// retrace play --watch's rebuilds: what they print and what the window is told.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kit/source_watch.h"
#include "support/temp_folder.h"
#include "support/text_files.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Standard error into a file while it lives.
class StderrTo {
 public:
  explicit StderrTo(const std::string& path) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    std::FILE* f = std::fopen(path.c_str(), "w");
    ::dup2(::fileno(f), 2);
    std::fclose(f);
  }
  ~StderrTo() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_;
};

using Watch = TempFolder;

TEST_F(Watch, EachLineCarriesTheCommandAndANoteIsSaidOnce) {
  fs::copy(RETRACE_CONTENT_DIR, path("src"));
  const std::string manifest = path("src/intro.toml");
  const std::string bom = path("src/scroll.txt") +
                          ": note: starts with a UTF-8 byte order mark (bytes EF BB BF, written by"
                          " some editors), which was dropped";
  spit(path("src/scroll.txt"), "\xEF\xBB\xBFHello");
  std::string said;
  {
    StderrTo err(path("stderr"));
    // The first build (load_intro_or_report's) printed the note already.
    SourceWatch watch(manifest, Moment{}, {bom});
    std::string error;
    ASSERT_TRUE(watch.start({path("src/scroll.txt")}, error)) << error;
    auto build = std::make_unique<ReplayFeed::Build>();
    const auto next = [&](ReplayFeed::News want) {
      for (auto end = std::chrono::steady_clock::now() + 10s;
           std::chrono::steady_clock::now() < end;) {
        const ReplayFeed::News n = watch.news(*build);
        said = build->why;
        if (n == want) return true;
        std::this_thread::sleep_for(10ms);
      }
      return false;
    };
    // Saved again, the note unchanged; then a text that warns; then broken.
    spit(path("src/scroll.txt"), "\xEF\xBB\xBFHello again");
    ASSERT_TRUE(next(ReplayFeed::News::kRebuilt));
    spit(path("src/scroll.txt"), "Hello\n");
    ASSERT_TRUE(next(ReplayFeed::News::kRebuilt));
    spit(manifest, slurp(manifest) + "speed = = 3\n");
    ASSERT_TRUE(next(ReplayFeed::News::kFailed));
  }
  const std::vector<std::string> got = lines(slurp(path("stderr")));
  ASSERT_EQ(got.size(), 2u) << slurp(path("stderr"));
  EXPECT_EQ(
      got[0].rfind("retrace play: " + path("src/scroll.txt") + ": warning: byte 5 is 0x0A", 0), 0u)
      << got[0];
  EXPECT_EQ(got[1].rfind("retrace play: " + manifest + ":", 0), 0u) << got[1];
  EXPECT_NE(got[1].find("TOML syntax error"), std::string::npos) << got[1];
  // The window's title is told the error line, the file by its name.
  EXPECT_EQ(said.rfind("intro.toml:", 0), 0u) << said;
  EXPECT_EQ(got[1].substr(got[1].size() - said.size()), said);
}

}  // namespace
}  // namespace retrace::testing
