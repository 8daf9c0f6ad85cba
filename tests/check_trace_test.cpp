// retrace check and trace, and the command line's own refusals, run as a
// user would run them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "formats/png_io.h"
#include "formats/sha256.h"
#include "support/capture.h"
#include "support/run_kit.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

using Kit = KitTest;

TEST_F(Kit, CheckAcceptsAValidBlock) {
  const CommandResult r = retrace("check " + write_block(*block_));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("valid intro block: 30 balls"), std::string::npos) << r.out;
  EXPECT_EQ(lines(r.out).size(), 1u);
}

// Two fields are put out of range and two lines are expected, so check must go on past the first
// problem instead of stopping there. The findings go to standard error and standard output stays
// empty.
TEST_F(Kit, CheckReportsEachBrokenLimit) {
  block_->scroll_row = 199;
  block_->shift_words = 1;
  const CommandResult r = retrace("check " + write_block(*block_));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.err).size(), 2u) << r.err;
  EXPECT_TRUE(r.out.empty());
}

TEST_F(Kit, CheckAndInfoWarnOfAnIntroThatStrobes) {
  // Every ball's largest image bright and the others dark, over a third of
  // the screen.
  block_->opening_palette[3] = block_->opening_palette[4] = block_->opening_palette[5] = 63;
  // Each colour takes three palette entries, so entries 3 to 5 are colour 1, at the full 63, and
  // entries 6 to 8 are colour 2, black. The loop then fills the first kBallBytes of the ball
  // images with colour 1 and the remainder with colour 2.
  block_->opening_palette[6] = block_->opening_palette[7] = block_->opening_palette[8] = 0;
  for (uint32_t i = 0; i < sizeof block_->ball_frames; ++i)
    block_->ball_frames[i] = i < kBallBytes ? 1 : 2;
  const std::string file = write_block(*block_);
  // Strobing is a warning, not a broken limit: the status stays 0 and the text goes to standard
  // error.
  const CommandResult check = retrace("check " + file);
  EXPECT_EQ(check.status, 0) << check.err;
  // The measured figures are left open, but regex_match has to cover the whole of standard error,
  // so a second warning or a stray line fails the test.
  const std::regex warning(
      "retrace check: flashes [0-9.]+ times a second over [0-9]+% of the screen in the opening "
      "\\([0-9.]+ s to [0-9.]+ s\\): may trigger seizures in people with photosensitive "
      "epilepsy\n");
  EXPECT_TRUE(std::regex_match(check.err, warning)) << check.err;
  // The warning must stay out of standard output here, where it would spoil the JSON for a program
  // reading it.
  const CommandResult info = retrace("info --json " + file);
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\"kind\" : \"general\""), std::string::npos) << info.out;
  EXPECT_NE(info.err.find("retrace info: flashes "), std::string::npos) << info.err;

  // Our own intro passes, and so does the test block.
  for (const std::string& clean :
       {std::string(RETRACE_CONTENT_DIR), write_block(*make_test_block())}) {
    const CommandResult r = retrace("check " + clean);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << clean;
  }
}

// Compares what the command prints with a capture of the same block and keys made inside the test,
// frame by frame, so the two must agree on every pixel and colour and not only on the number of
// frames.
TEST_F(Kit, TraceLinesMatchTheFramesAndEnd) {
  const std::string file = write_block(*block_);
  const CommandResult r = retrace("trace " + file + " --key-at 0 --key-at 3 --key-at 3");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = lines(r.out);
  // Key at 0 ends the opening at once, two at 3 wait for the scroller's first frame.
  ASSERT_EQ(out.size(), 151u + 3u);
  // A frame line holds two SHA-256 sums of 64 hex digits each, first the screen's and then the
  // palette's.
  const std::regex frame_line("frame [0-9]+ [0-9a-f]{64} [0-9a-f]{64}");
  const Capture c = capture(*block_, {0, 3, 3});
  // Frames count from 1 and the output lines from 0, hence out[k - 1]. The ASSERT on the line
  // count above keeps these lookups inside the vector.
  for (uint32_t k = 1; k <= 151; ++k) {
    ASSERT_TRUE(std::regex_match(out[k - 1], frame_line)) << out[k - 1];
    const Frame& f = c.frame(k);
    // The screen is 320 x 200 = 64000 bytes, one for each pixel, and the palette is 256 colours of
    // three bytes, 768 in all.
    EXPECT_EQ(out[k - 1], "frame " + std::to_string(k) + " " + sha256_hex(f.screen.data(), 64000) +
                              " " + sha256_hex(f.dac.data(), 768));
  }
  EXPECT_EQ(out[151], "final " + sha256_hex(c.final_frame.screen.data(), 64000) + " " +
                          sha256_hex(c.final_frame.dac.data(), 768));
  EXPECT_EQ(out[152], "text 5465737420696e74726f206f7665722e2042796521");
  EXPECT_EQ(out[153], "exit 0");
  // The order of the --key-at options must not matter: 3, 0, 3 gives the same trace as 0, 3, 3.
  EXPECT_EQ(r.out, retrace("trace " + file + " --key-at 3 --key-at 0 --key-at 3").out);
}

TEST_F(Kit, TraceStopsAtMaxFramesAndWritesFrames) {
  fs::create_directory(path("frames"));
  const CommandResult r =
      retrace("trace " + write_block(*block_) + " --max-frames 3 --frames-dir " + path("frames"));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = lines(r.out);
  // Three frame lines and the stop line. A trace that is cut short prints no final, text or exit
  // line, as the intro did not reach its end.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[2].rfind("frame 3 ", 0), 0u);
  EXPECT_EQ(out[3], "stopped 3");
  IndexedImage image;
  std::string error;
  // The frame number in the file name is padded to six digits and counts from 1, like the printed
  // lines.
  ASSERT_TRUE(read_indexed_png(path("frames/frame-000003.png"), image, error)) << error;
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 200u);
  // Frame 3 shows the banners and the first ball image under the opening palette.
  EXPECT_EQ(image.pixels[kTitleY * 320 + kTitleX], block_->title_banner[0]);
  // Palette levels run from 0 to 63 and the PNG's from 0 to 255. Adding 31, half of 63, before
  // dividing rounds to the nearest level: 32 gives 8191 / 63 = 130, where plain division would
  // give 129.
  EXPECT_EQ(image.palette[1].r, (block_->opening_palette[3] * 255 + 31) / 63);
}

// Status 1 means that the input or a path was refused, status 2 that the command line itself was
// wrong. Each case looks for a fragment of the message only, so the wording around it may change.
TEST_F(Kit, BadInputsAndUsage) {
  const std::string good = write_block(*block_);
  // One byte under and one byte over the required 81028, to pin the size check from both sides.
  // Each stream is a temporary, closed at the end of its statement, so the data is on disk before
  // a command runs.
  std::ofstream(path("short")) << std::string(81027, '\0');
  std::ofstream(path("long")) << std::string(81029, '\0');
  std::ofstream(path("empty"));
  fs::create_directory(path("folder"));
  const struct {
    std::string args;
    int status;
    const char* err;
  } cases[] = {
      {"check " + path("none"), 1, "no such file"},
      {"check " + path("folder"), 1, "is a folder"},
      {"check " + path("empty"), 1, "size: 0 bytes, must be exactly 81028"},
      {"check " + path("short"), 1, "size: 81027 bytes"},
      {"check " + path("long"), 1, "size: 81029 bytes"},
      {"trace " + path("short"), 1, "must be exactly 81028"},
      {"trace " + good + " --max-frames 0", 2, "max-frames"},
      {"trace " + good + " --key-at x", 2, "key-at"},
      {"trace " + good + " --frames-dir " + path("none/frames"), 1, "parent folder does not exist"},
      {"play " + good + " --from soon", 2, "--from soon: a retrace number"},
      {"play " + good + " --from 0", 2, "--from 0"},
      {"play " + good + " --watch", 2, "--watch needs the sources"},
      {"play " + good + " --size 200x100", 2, "--size 200x100: WxH, at least 320x240"},
      {"play " + good + " --size 640x480 --scale 2", 2, "excludes"},
      {"play " + good + " --scale 17", 2, "scale"},
      {"export --png " + good + " --frame 3 --from 5 -o " + path("x.png"), 2,
       "--from does not apply to --png"},
      {"export --gif " + good + " --from 9999 --key-at 0 --key-at 200 -o " + path("x.gif"), 2,
       "the intro ends at retrace 200"},
      {"check", 2, "BLOCK"},
      {"frobnicate", 2, "frobnicate"},
      {"", 2, "subcommand"},
  };
  // Standard output must stay empty on each refusal, so that a script reading it never takes an
  // error message for a result.
  for (const auto& t : cases) {
    const CommandResult r = retrace(t.args);
    EXPECT_EQ(r.status, t.status) << t.args << "\n" << r.err;
    EXPECT_NE(r.err.find(t.err), std::string::npos) << t.args << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << t.args;
  }
}

TEST_F(Kit, FailedWritesToStandardOutputAreReported) {
  // A full disk, and a reader that stops early: one line and status 1, not
  // a silent success or a death by SIGPIPE.
  const std::string good = write_block(*block_);
  // (completion's script outgrows the output buffer: its write fails inside
  // the command, where the reason is not kept.)
  for (const std::string& args :
       {"check " + good, "trace " + good, std::string("font"), std::string("completion bash")}) {
    // The second argument sends standard output to /dev/full, a Linux device on which every write
    // fails as if the disk were full.
    const CommandResult r = retrace(args, "/dev/full");
    EXPECT_EQ(r.status, 1) << args;
    // True for all the commands but completion, for which only the start of the message is checked
    // and not the reason after it.
    const bool whole = args.rfind("completion", 0) != 0;
    EXPECT_NE(r.err.find(whole ? ": cannot write to standard output: no space left on the device"
                               : ": cannot write to standard output: "),
              std::string::npos)
        << args << ": " << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
  }
  for (const std::string& args : {"trace " + good, "export --gif --seconds 5 " + good + " -o -"}) {
    // head leaves after 10 bytes, which breaks the pipe while the command still has output to
    // write. The shell would report head's status for the pipeline, so the command's own status is
    // saved to a file from inside the braces, and its messages go to another.
    const CommandResult r =
        run_command("{ " + std::string(RETRACE_BIN) + " " + args + " 2>" + path("err") +
                    "; echo $? >" + path("status") + "; } | head -c 10");
    // A process killed by SIGPIPE would leave 141 here, which is 128 plus signal 13. The 1 shows
    // that the command saw the failed write and ended by itself.
    EXPECT_EQ(slurp(path("status")), "1\n") << args << ": " << slurp(path("err"));
    EXPECT_NE(slurp(path("err")).find("the reader closed the pipe"), std::string::npos)
        << args << ": " << slurp(path("err"));
    EXPECT_EQ(lines(slurp(path("err"))).size(), 1u) << slurp(path("err"));
  }
}

}  // namespace
}  // namespace retrace::testing
