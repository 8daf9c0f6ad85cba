// retrace export --png, --gif and --video, run as a user would run them and
// read back with other decoders: libpng, giflib's reader and ffmpeg.
#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

#include "formats/png_io.h"
#include "host/files.h"
#include "kit/media_common.h"
#include "kit/timeline.h"
#include "platform/vga.h"
#include "support/capture.h"
#include "support/run_kit.h"

extern char** environ;

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

// A frame as a viewer sees it: RGB, scaled to width x height by nearest neighbour.
std::vector<uint8_t> seen(const Frame& f, uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgb(size_t{width} * height * 3);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t i = f.at(x * 320 / width, y * 200 / height);
      for (int c = 0; c < 3; ++c)
        rgb[(size_t{y} * width + x) * 3 + c] = dac_to_8bit(f.dac[3 * i + c]);
    }
  return rgb;
}

// The retrace on screen at GIF frame time j / 50 s, in a GIF from `first`.
uint32_t retrace_at_sample(uint64_t j, uint32_t first = 1) {
  return static_cast<uint32_t>(j * 70086 / 50000) + first;
}

class Export : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    block_path_ = write_block(*block_);
  }

  // Every name in the folder but the block: what an export left behind.
  std::vector<std::string> left_behind() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "test.block") names.push_back(e.path().filename().string());
    return names;
  }

  // Decodes a video with ffmpeg to RGB at 1600 x 1200 and hands each frame,
  // numbered from 1, to `check`; returns the number of frames.
  uint32_t decode_video(const std::string& file,
                        const std::function<void(uint32_t, const std::vector<uint8_t>&)>& check) {
    const std::string cmd =
        "ffmpeg -v error -nostdin -i " + file + " -f rawvideo -pix_fmt rgb24 pipe:1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::vector<uint8_t> f(1600 * 1200 * 3);
    uint32_t n = 0;
    while (std::fread(f.data(), 1, f.size(), p) == f.size()) check(++n, f);
    EXPECT_EQ(::pclose(p), 0) << cmd;
    return n;
  }

  void check_lossless(const char* name, const char* seconds, uint32_t frames, uint32_t first = 1);

  std::string block_path_;
};

TEST_F(Export, PngFramesAreTraceFrames) {
  // Frames of the opening, the wipe, the reveal and the scroller, with and without keys.
  const struct {
    uint32_t frame;
    std::vector<uint32_t> keys;
  } cases[] = {{1, {}}, {40, {}}, {150, {}}, {260, {}}, {3, {0}}, {120, {0, 100}}};
  for (const auto& t : cases) {
    std::string keys;
    for (uint32_t k : t.keys) keys += " --key-at " + std::to_string(k);
    const std::string out = path("frame.png");
    const CommandResult r = retrace("export --png " + block_path_ + " --frame " +
                                    std::to_string(t.frame) + keys + " -o " + out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Frame f = capture(*block_, t.keys, t.frame).frame(t.frame);
    IndexedImage image;
    std::string error;
    ASSERT_TRUE(read_indexed_png(out, image, error)) << error;
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 200u);
    EXPECT_EQ(image.pixels, f.screen) << "frame " << t.frame;
    ASSERT_EQ(image.palette.size(), 256u);
    for (uint32_t i = 0; i < 256; ++i) {
      ASSERT_EQ(image.palette[i].r, dac_to_8bit(f.dac[3 * i]))
          << "frame " << t.frame << " colour " << i;
      ASSERT_EQ(image.palette[i].g, dac_to_8bit(f.dac[3 * i + 1]));
      ASSERT_EQ(image.palette[i].b, dac_to_8bit(f.dac[3 * i + 2]));
    }
    std::ifstream in(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(bytes.find("pHYs"), std::string::npos);
  }
}

TEST_F(Export, ScaledPngIsCrispAtFourToThree) {
  const CommandResult r =
      retrace("export --png " + block_path_ + " --frame 260 --scale -o " + path("big.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path("big.png").c_str()));
  EXPECT_EQ(image.width, 1600u);
  EXPECT_EQ(image.height, 1200u);
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLORMAP, 0u);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  // Every picture pixel is a 5 x 6 block of its one colour.
  EXPECT_EQ(rgb, seen(capture(*block_, {}, 260).frame(260), 1600, 1200));
}

TEST_F(Export, PngAfterTheIntroEndsIsRefused) {
  const CommandResult r = retrace("export --png " + block_path_ +
                                  " --key-at 0 --key-at 100 --frame 5000 -o " + path("late.png"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("before frame 5000"), std::string::npos) << r.err;
  EXPECT_TRUE(left_behind().empty());
}

// Plays a GIF as a browser would: each image drawn over the canvas, which is
// kept (disposal 1), shown for its delay. Returns the canvas at every 2/100 s.
std::vector<std::vector<uint8_t>> gif_timeline(const std::string& file, int& loop_seen) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
  EXPECT_NE(gif, nullptr) << GifErrorString(error);
  std::vector<std::vector<uint8_t>> timeline;
  if (!gif) return timeline;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SWidth, 640);
  EXPECT_EQ(gif->SHeight, 480);
  loop_seen = 0;
  std::vector<uint8_t> canvas(640 * 480 * 3, 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& s = gif->SavedImages[i];
    for (int e = 0; e < s.ExtensionBlockCount; ++e)
      if (s.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE &&
          std::memcmp(s.ExtensionBlocks[e].Bytes, "NETSCAPE2.0", 11) == 0)
        loop_seen = 1;
    GraphicsControlBlock gcb{};
    EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
    EXPECT_EQ(gcb.DisposalMode, DISPOSE_DO_NOT);
    EXPECT_GE(gcb.DelayTime, 2);
    EXPECT_EQ(gcb.DelayTime % 2, 0);
    const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap;
    const GifImageDesc& d = s.ImageDesc;
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        const GifColorType c = map->Colors[s.RasterBits[y * d.Width + x]];
        uint8_t* o = &canvas[(size_t(d.Top + y) * 640 + size_t(d.Left + x)) * 3];
        o[0] = c.Red, o[1] = c.Green, o[2] = c.Blue;
      }
    for (int t = 0; t < gcb.DelayTime; t += 2) timeline.push_back(canvas);
  }
  DGifCloseFile(gif, &error);
  return timeline;
}

TEST_F(Export, GifShowsTheRetraceTimelineAtFiftyFramesASecond) {
  // Default length: the opening, wipe, reveal (both palettes) and one cycle
  // of the text; with keys, up to where the intro ends; with --from, from
  // that retrace on.
  const struct {
    std::vector<uint32_t> keys;
    uint32_t frames;
    std::string from;
    uint32_t first;
  } cases[] = {
      {{}, 0, "", 1},
      {{0, 160}, 160, "", 1},
      {{0, 160}, 160, "100", 100},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.from);
    std::string keys;
    for (uint32_t k : t.keys) keys += " --key-at " + std::to_string(k);
    if (!t.from.empty()) keys += " --from " + t.from;
    const CommandResult r =
        retrace("export --gif " + block_path_ + keys + " -o " + path("intro.gif"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress bar when stderr is not a terminal
    const Capture c = capture(*block_, t.keys, 3000);
    // The test block's text: 24 letters and the space, a letter every 4 steps at speed 2.
    const uint32_t frames = t.frames ? t.frames : first_reveal_frame(c, *block_) + 75 + 25 * 4;
    int loop = 0;
    const auto timeline = gif_timeline(path("intro.gif"), loop);
    EXPECT_EQ(loop, 1);
    uint32_t samples = 0;
    while (retrace_at_sample(samples, t.first) <= frames) ++samples;
    ASSERT_EQ(timeline.size(), samples);
    for (uint32_t j = 0; j < samples; ++j) {
      ASSERT_EQ(timeline[j], seen(c.frame(retrace_at_sample(j, t.first)), 640, 480))
          << "sample " << j;
    }
  }
}

TEST_F(Export, RecordingLengthFollowsTheTextSpeedAndFrom) {
  // Letters enter every ceil(7 / speed) steps; a still text gets ten seconds.
  const uint32_t first = intro_timeline(*block_).scroller;
  const Capture c = capture(*block_, {}, 400);
  EXPECT_EQ(first, first_reveal_frame(c, *block_) + 75);
  // The first scroller frame is the first that the reveal no longer changes
  // outside the text band.
  EXPECT_EQ(std::memcmp(c.frame(first).screen.data(), block_->picture, 64000), 0);
  EXPECT_NE(std::memcmp(c.frame(first - 1).screen.data(), block_->picture, 64000), 0);
  const struct {
    uint16_t speed;
    uint32_t extra;
  } cases[] = {{0, 700},    {1, 25 * 7}, {2, 25 * 4}, {3, 25 * 3},
               {4, 25 * 2}, {7, 25},     {8, 25},     {16, 25}};
  for (const auto& t : cases) {
    set_speed(*block_, t.speed);
    uint32_t from = 0, last = 0;
    std::string error;
    ExportOptions o;
    ASSERT_TRUE(recording_frames(*block_, o, from, last, error));
    EXPECT_EQ(from, 1u);
    EXPECT_EQ(last, first + t.extra) << "speed " << t.speed;
    o.seconds = 2;
    ASSERT_TRUE(recording_frames(*block_, o, from, last, error));
    EXPECT_EQ(last, 140u);
  }
  // --from moves the start; --seconds count from it, and the default ends a
  // text cycle after the scroller starts or after --from, whichever is later.
  set_speed(*block_, 2);
  const struct {
    std::string from;
    double seconds;
    uint32_t first, last;
  } froms[] = {
      {"wipe", 0, first - 150, first + 100},
      {"scroller", 0, first, first + 100},
      {std::to_string(first + 500), 0, first + 500, first + 600},
      {"reveal", 2, first - 75, first - 75 + 139},
      {"7", 0.001, 7, 7},
  };
  for (const auto& t : froms) {
    ExportOptions o;
    o.from = t.from;
    o.seconds = t.seconds;
    uint32_t from = 0, last = 0;
    std::string error;
    ASSERT_TRUE(recording_frames(*block_, o, from, last, error)) << t.from << ": " << error;
    EXPECT_EQ(from, t.first) << t.from;
    EXPECT_EQ(last, t.last) << t.from;
  }
  // Past the end its keys give the intro, or not a moment at all: refused.
  for (const char* bad : {"400", "0", "start", "-5", "99999999"}) {
    ExportOptions o;
    o.from = bad;
    o.key_at = {0, 200};
    uint32_t from = 0, last = 0;
    std::string error;
    EXPECT_FALSE(recording_frames(*block_, o, from, last, error)) << bad;
    EXPECT_NE(error.find("--from"), std::string::npos) << error;
  }
}

TEST_F(Export, RecordingsSeeRetracesFirstToLastWithTheirKeys) {
  // Both recordings (and what they carry beside the frames) see the run
  // through this one loop: each retrace first..last once, in order, as
  // trace shows it with the same keys; false from the recorder stops it.
  ExportOptions o;
  o.key_at = {35};
  const Capture c = capture(*block_, o.key_at, 60);
  std::vector<uint32_t> seen_frames;
  play_recording(*block_, o, 30, 45, "test", [&](const HeadlessPlatform& p, uint32_t frame) {
    seen_frames.push_back(frame);
    EXPECT_EQ(std::memcmp(p.screen_bytes(), c.frame(frame).screen.data(), kScreenBytes), 0)
        << frame;
    EXPECT_EQ(std::memcmp(p.dac(), c.frame(frame).dac.data(), kDacBytes), 0) << frame;
    return true;
  });
  std::vector<uint32_t> want(16);
  for (uint32_t k = 0; k < 16; ++k) want[k] = 30 + k;
  EXPECT_EQ(seen_frames, want);
  seen_frames.clear();
  play_recording(*block_, o, 30, 45, "test", [&](const HeadlessPlatform&, uint32_t frame) {
    seen_frames.push_back(frame);
    return frame < 33;
  });
  EXPECT_EQ(seen_frames, (std::vector<uint32_t>{30, 31, 32, 33}));
}

TEST(SplitFrames, PartsAreInOrderEvenAndCoverEveryRetrace) {
  using Runs = std::vector<std::pair<uint32_t, uint32_t>>;
  const struct {
    uint32_t first, last, parts;
    Runs want;
  } cases[] = {
      {1, 10, 1, {{1, 10}}},
      {1, 10, 2, {{1, 5}, {6, 10}}},
      {5, 15, 3, {{5, 8}, {9, 12}, {13, 15}}},  // the first ones a retrace longer
      {7, 8, 4, {{7, 7}, {8, 8}}},              // no empty parts
      {3, 3, 0, {{3, 3}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(split_frames(c.first, c.last, c.parts), c.want)
        << c.first << ".." << c.last << " in " << c.parts;
}

TEST_F(Export, RecordingsRunToTheKeyThatEndsTheIntro) {
  // A short opening and a fast text: the default length ends soon after
  // the reveal, and the key comes well after it.
  block_->turns_left = 1;
  set_speed(*block_, 16);
  block_path_ = write_block(*block_);
  ExportOptions o;
  uint32_t first = 0, standard = 0;
  std::string error;
  ASSERT_TRUE(recording_frames(*block_, o, first, standard, error)) << error;
  const uint32_t key = standard + 90;
  o.key_at = {key};
  uint32_t frames = 0;
  ASSERT_TRUE(recording_frames(*block_, o, first, frames, error)) << error;
  const Capture c = capture(*block_, {key}, key + 100);
  ASSERT_FALSE(c.stopped);
  EXPECT_EQ(frames, c.retraces);  // where the key ends the intro
  EXPECT_GE(frames, key);
  const std::string keys = " --key-at " + std::to_string(key);

  ASSERT_EQ(retrace("export --gif " + block_path_ + keys + " -o " + path("k.gif")).status, 0);
  int loop = 0;
  const auto timeline = gif_timeline(path("k.gif"), loop);
  uint32_t samples = 0;
  while (retrace_at_sample(samples) <= frames) ++samples;
  EXPECT_EQ(timeline.size(), samples);
  EXPECT_EQ(timeline.back(), seen(c.frame(retrace_at_sample(samples - 1)), 640, 480));

  ASSERT_EQ(retrace("export --video " + block_path_ + keys + " -o " + path("k.mp4")).status, 0);
  const CommandResult probe = run_command(
      "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets "
      "-of csv=p=0 " +
      path("k.mp4"));
  ASSERT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(probe.out, std::to_string(frames) + "\n");
}

// Whether a decoded 1600 x 1200 frame is exactly the frame scaled 5 x 6.
bool is_scaled(const std::vector<uint8_t>& rgb, const Frame& f) {
  std::vector<uint8_t> row(1600 * 3);
  for (uint32_t y = 0; y < 200; ++y) {
    for (uint32_t x = 0; x < 1600; ++x)
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = dac_to_8bit(f.dac[3 * f.at(x / 5, y) + c]);
    for (uint32_t r = 0; r < 6; ++r)
      if (std::memcmp(&rgb[(size_t{y} * 6 + r) * row.size()], row.data(), row.size()) != 0)
        return false;
  }
  return true;
}

// Exports a lossless video with a key at 0, which cuts the opening, and
// checks every decoded frame against the headless one (frame 1 of the
// video is retrace `first`).
void Export::check_lossless(const char* name, const char* seconds, uint32_t frames,
                            uint32_t first) {
  const Capture c = capture(*block_, {0}, first - 1 + frames);
  const CommandResult r = retrace(std::string("export --video --lossless --seconds ") + seconds +
                                  " --key-at 0 --from " + std::to_string(first) + " " +
                                  block_path_ + " -o " + path(name));
  ASSERT_EQ(r.status, 0) << name << ": " << r.err;
  EXPECT_EQ(r.err, "");
  const uint32_t n = decode_video(path(name), [&](uint32_t k, const std::vector<uint8_t>& rgb) {
    EXPECT_TRUE(k <= frames && is_scaled(rgb, c.frame(first - 1 + k))) << name << " frame " << k;
  });
  EXPECT_EQ(n, frames) << name;
}

// 1.2 s cover the cut opening, the wipe and the start of the reveal in the
// picture's palette. The .mp4 holds the .mkv's H.264 stream, and VP9 is slow,
// so those two get a shorter run; the .mp4's starts --from the end of the
// reveal into the scroller.
TEST_F(Export, LosslessMkvIsExact) { check_lossless("exact.mkv", "1.2", 84); }
TEST_F(Export, LosslessMp4IsExact) { check_lossless("exact.mp4", "0.3", 21, 140); }
TEST_F(Export, LosslessWebmIsExact) { check_lossless("exact.webm", "0.3", 21); }

TEST_F(Export, VideoRunsAtTheRetraceRate) {
  const CommandResult r =
      retrace("export --video --seconds 0.2 " + block_path_ + " -o " + path("short.mp4"));
  ASSERT_EQ(r.status, 0) << r.err;
  const CommandResult probe = run_command(
      "ffprobe -v error -count_frames -show_entries stream=width,height,"
      "r_frame_rate,nb_read_frames,pix_fmt -of csv=p=0 " +
      path("short.mp4"));
  ASSERT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(probe.out.substr(0, probe.out.find('\n')), "1600,1200,yuv420p,35043/500,14");
}

TEST_F(Export, AVideoInPartsIsOneVideoFrameForFrame) {
  // Ten seconds make two parts on two cores or more, encoded apart and
  // joined: every retrace once, in order, each 1 / 70.086 s after the last,
  // none lost or doubled where the parts meet.
  const uint32_t frames = 708;
  const CommandResult r =
      retrace("export --video --seconds 10.1 " + block_path_ + " -o " + path("parts.mp4"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const CommandResult probe =
      run_command("ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 " +
                  path("parts.mp4") + " | sort -n");
  ASSERT_EQ(probe.status, 0) << probe.err;
  const std::vector<std::string> pts = lines(probe.out);
  ASSERT_EQ(pts.size(), frames);
  const long step = std::stol(pts[1]) - std::stol(pts[0]);
  for (uint32_t k = 0; k < frames; ++k)
    ASSERT_EQ(std::stol(pts[k]), std::stol(pts[0]) + step * k) << "frame " << k + 1;
  // Each decoded frame (one pixel of each 5 x 6) is nearer the retrace of
  // its place than its neighbours, wherever they differ.
  const Capture c = capture(*block_, {}, frames);
  std::vector<std::vector<uint8_t>> want(frames + 2);
  for (uint32_t k = 1; k <= frames; ++k) want[k] = seen(c.frame(k), 320, 200);
  const auto distance = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    uint64_t d = 0;
    for (size_t i = 0; i < a.size(); ++i) d += static_cast<uint64_t>(std::abs(a[i] - b[i]));
    return d;
  };
  const std::string cmd = "ffmpeg -v error -nostdin -i " + path("parts.mp4") +
                          " -vf scale=320:200:flags=neighbor -f rawvideo -pix_fmt rgb24 pipe:1";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::vector<uint8_t> f(320 * 200 * 3);
  uint32_t n = 0;
  while (std::fread(f.data(), 1, f.size(), p) == f.size() && ++n <= frames) {
    const uint64_t own = distance(f, want[n]);
    for (uint32_t other : {n - 1, n + 1}) {
      if (other >= 1 && other <= frames && want[other] != want[n]) {
        EXPECT_LT(own, distance(f, want[other])) << "frame " << n << " looks like " << other;
      }
    }
  }
  EXPECT_EQ(::pclose(p), 0);
  EXPECT_EQ(n, frames);
}

TEST_F(Export, FailuresLeaveNothingBehind) {
  const std::string b = block_path_;
  const struct {
    std::string args, env;
    int status;
    const char* err;
  } cases[] = {
      {"--video " + b + " -o " + path("v.mp4"), "PATH=/nonexistent", 1,
       "ffmpeg program is not installed"},
      {"--video " + b + " -o " + path("v.avi"), "", 2, "must end in .mp4, .mkv or .webm"},
      {"--video " + b + " -o " + path("v"), "", 2, "must end in .mp4, .mkv or .webm"},
      {"--png " + b + " --frame 3 -o " + path("none/f.png"), "", 1, "does not exist"},
      {"--gif " + b + " -o " + path("none/f.gif"), "", 1, "does not exist"},
      {"--video " + b + " -o " + path("none/f.mp4"), "", 1, "does not exist"},
      {"--png " + b + " --frame 3 -o /dev/full", "", 1, "no space left"},
      {"--gif " + b + " -o /dev/full", "", 1, "no space left"},
      {"--gif " + b + " --seconds 4000 -o " + path("long.gif"), "", 2, "at most 3600"},
      // Three hours of work for one frame, refused at once like --seconds.
      {"--png " + b + " --frame 4294967295 -o " + path("f.png"), "", 2,
       "--frame 4294967295: at most 252310 (one hour of retraces)"},
      {"--gif " + path("none.block") + " -o " + path("x.gif"), "", 1, "no such file"},
  };
  for (const auto& t : cases) {
    const CommandResult r = run_command(t.env + " " + RETRACE_BIN + " export " + t.args);
    EXPECT_EQ(r.status, t.status) << t.args << "\n" << r.err;
    EXPECT_NE(r.err.find(t.err), std::string::npos) << t.args << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(left_behind().empty()) << t.args;
  }
}

TEST_F(Export, AMissingFfprobeIsFoundBeforeEncoding) {
  // A PATH with ffmpeg (which leaves a mark when it runs) but no ffprobe.
  const fs::path bin = dir_ / "bin";
  fs::create_directory(bin);
  const std::string ffmpeg = run_command("command -v ffmpeg").out;
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
  spit(bin / "ffmpeg", "#!/bin/sh\ntouch " + (bin / "ran").string() + "\nexec " +
                           ffmpeg.substr(0, ffmpeg.size() - 1) + " \"$@\"\n");
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  const CommandResult r =
      run_command("PATH=" + bin.string() + " " + RETRACE_BIN + " export --video --seconds 1 " +
                  block_path_ + " -o " + path("v.mp4"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "retrace export --video: the ffprobe program is not installed or not on PATH (on "
            "Debian: apt-get install ffmpeg)\n");
  EXPECT_FALSE(fs::exists(bin / "ran")) << "ffmpeg was started";
  EXPECT_FALSE(fs::exists(path("v.mp4")));
}

TEST_F(Export, DevicesAreWrittenInPlace) {
  // /dev/null stays a device; a full one gives ffmpeg's complaint, once.
  for (const char* format : {"--png --frame 3", "--gif --seconds 1"}) {
    const CommandResult r =
        retrace(std::string("export ") + format + " " + block_path_ + " -o /dev/null");
    EXPECT_EQ(r.status, 0) << format << r.err;
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // A device has no name ending, so ffmpeg output goes through a link.
  fs::create_symlink("/dev/full", path("full.mp4"));
  const CommandResult r =
      retrace("export --video --seconds 0.2 " + block_path_ + " -o " + path("full.mp4"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ffmpeg failed"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_symlink(path("full.mp4")));
  fs::remove(path("full.mp4"));
  fs::create_symlink("/dev/null", path("null.mkv"));
  EXPECT_EQ(
      retrace("export --video --seconds 0.2 " + block_path_ + " -o " + path("null.mkv")).status, 0);
  EXPECT_TRUE(fs::is_symlink(path("null.mkv")));
  fs::remove(path("null.mkv"));
  EXPECT_TRUE(left_behind().empty());
}

TEST_F(Export, VideoNamesAreOnlyFileNames) {
  // Names ffmpeg would take as an option or a protocol are plain files here.
  for (const char* name : {"-y.mkv", "pipe:1.mkv", "http:x.webm"}) {
    const CommandResult r =
        run_command("cd " + dir_.string() + " && " + RETRACE_BIN +
                    " export --video --seconds 0.1 " + block_path_ + " -o '" + name + "'");
    EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
    EXPECT_TRUE(fs::is_regular_file(path(name))) << name;
    EXPECT_GT(fs::file_size(path(name)), 0u) << name;
    fs::remove(path(name));
  }
  EXPECT_TRUE(left_behind().empty());
}

// Starts the kit with `args` and stderr to `err`; `path_first` goes before
// PATH (a folder of stand-in programs).
pid_t start_kit(const std::vector<std::string>& args, const std::string& err,
                const std::string& path_first = "") {
  std::vector<std::string> all = {RETRACE_BIN};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (path_first.empty() || std::strncmp(*e, "PATH=", 5) != 0) env.push_back(*e);
  }
  if (!path_first.empty()) env.push_back("PATH=" + path_first + ":" + std::getenv("PATH"));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, RETRACE_BIN, &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits (up to ten seconds) until `ready` holds.
bool wait_until(const std::function<bool()>& ready) {
  for (int i = 0; i < 500; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The kit's exit status, or -1 when a signal killed it.
int exit_status(pid_t pid) {
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A shell script, made executable.
void write_script(const std::string& file, const std::string& body) {
  spit(file, "#!/bin/sh\n" + body);
  fs::permissions(file, fs::perms::owner_all);
}

// How many processes named `name` have `parent` as their parent.
int children_named(pid_t parent, const std::string& name) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // "PID (COMM) STATE PPID ...", where COMM may hold spaces and brackets.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %*c %d", &ppid) == 1 && ppid == parent &&
        line.compare(open + 1, close - open - 1, name) == 0)
      ++n;
  }
  return n;
}

TEST_F(Export, EveryStopSignalStopsCleanly) {
  // Ctrl+C, SIGTERM, a closed terminal and Ctrl+\ alike: the partial file
  // removed, ffmpeg ended, status 128 + the signal. A long .mp4 is
  // encoded in parts, side by side, into files of their own; an .mkv in one.
  const struct {
    const char* format;
    const char* name;
    int signal;
  } cases[] = {{"--video", "long.mp4", SIGINT},  {"--gif", "long.gif", SIGTERM},
               {"--video", "long.mkv", SIGTERM}, {"--gif", "long.gif", SIGHUP},
               {"--video", "long.mkv", SIGHUP},  {"--video", "long.mp4", SIGQUIT}};
  for (const auto& t : cases) {
    SCOPED_TRACE(std::string(t.name) + " " + std::to_string(t.signal));
    const bool parts = std::string(t.name).find(".mp4") != std::string::npos;
    const pid_t pid = start_kit(
        {"export", t.format, block_path_, "--seconds", "3000", "-o", path(t.name)}, path("err"));
    // Wait until the export is under way: its temporary has grown, or the
    // parts' encoders run (the parts of two cores or more).
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    EXPECT_TRUE(wait_until([&] {
      if (parts) return children_named(pid, "ffmpeg") >= std::min(cores, 2);
      for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().filename().string().rfind(".long", 0) == 0 && fs::file_size(e.path()) > 0)
          return true;
      return false;
    }));
    if (parts) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, t.signal);
    EXPECT_EQ(exit_status(pid), 128 + t.signal);
    const auto err = lines(slurp(path("err")));
    ASSERT_EQ(err.size(), 1u) << slurp(path("err"));
    EXPECT_NE(err[0].find("stopped by"), std::string::npos) << err[0];
    EXPECT_NE(err[0].find("nothing written"), std::string::npos) << err[0];
    fs::remove(path("err"));
    EXPECT_TRUE(left_behind().empty());
  }
  // trace keeps the frames it wrote whole, and no temporary of the next.
  const pid_t pid = start_kit({"trace", block_path_, "--frames-dir", path("frames")}, path("err"));
  EXPECT_TRUE(wait_until([&] { return fs::exists(path("frames/frame-000020.png")); }));
  ::kill(pid, SIGINT);
  EXPECT_EQ(exit_status(pid), 130);
  EXPECT_NE(slurp(path("err")).find("retrace trace: stopped by Ctrl+C (SIGINT) after frame"),
            std::string::npos)
      << slurp(path("err"));
  for (const auto& e : fs::directory_iterator(path("frames")))
    EXPECT_EQ(e.path().filename().string().rfind("frame-", 0), 0u) << e.path();
}

TEST_F(Export, AnFfmpegThatIgnoresSigtermIsKilledAfterAGrace) {
  // A stand-in that takes the frames, ignores SIGTERM and stays.
  fs::create_directory(path("bin"));
  write_script(path("bin/ffmpeg"), "trap '' TERM INT\necho $$ >" + path("ffmpeg.pid") +
                                       "\ncat >/dev/null\nexec sleep 60\n");
  const pid_t pid =
      start_kit({"export", "--video", block_path_, "--seconds", "3000", "-o", path("v.mp4")},
                path("err"), path("bin"));
  EXPECT_TRUE(wait_until([&] { return !slurp(path("ffmpeg.pid")).empty(); }));
  ::kill(pid, SIGINT);
  EXPECT_EQ(exit_status(pid), 130) << slurp(path("err"));
  const pid_t ffmpeg = std::stoi(slurp(path("ffmpeg.pid")));
  EXPECT_NE(::kill(ffmpeg, 0), 0) << "ffmpeg outlived the kit";
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_NE(e.path().filename().string().rfind(".v.mp4", 0), 0u) << e.path();
}

TEST_F(Export, AStopDuringTheReadBackIsAStop) {
  // ffprobe counts what ffmpeg wrote; a signal then is a stop, not a failure.
  fs::create_directory(path("bin"));
  write_script(path("bin/ffprobe"), "touch " + path("probing") + "\nexec sleep 60\n");
  const pid_t pid =
      start_kit({"export", "--video", block_path_, "--seconds", "0.1", "-o", path("v.mp4")},
                path("err"), path("bin"));
  EXPECT_TRUE(wait_until([&] { return fs::exists(path("probing")); }));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(exit_status(pid), 143) << slurp(path("err"));
  EXPECT_EQ(slurp(path("err")), "retrace export --video: stopped by SIGTERM; nothing written\n");
  EXPECT_FALSE(fs::exists(path("v.mp4")));
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_NE(e.path().filename().string().rfind(".v.mp4", 0), 0u) << e.path();
}

TEST_F(Export, FfmpegWritesTheFileWeOpenedNotAName) {
  // Whoever can write in the output's folder swaps our temporary for a link
  // as ffmpeg starts: the video must not go where the link points, and the
  // export must not take the swapped name as its result.
  fs::create_directory(path("bin"));
  fs::create_directory(path("out"));
  const std::string real = run_command("command -v ffmpeg").out;
  write_script(path("bin/ffmpeg"), "cd " + path("out") +
                                       "\nfor t in .v.mp4.*; do mv \"$t\" ../stolen; ln -s "
                                       "../elsewhere.mp4 \"$t\"; done\nexec " +
                                       real.substr(0, real.find('\n')) + " \"$@\"\n");
  const pid_t pid =
      start_kit({"export", "--video", block_path_, "--seconds", "0.1", "-o", path("out/v.mp4")},
                path("err"), path("bin"));
  EXPECT_EQ(exit_status(pid), 1) << slurp(path("err"));
  EXPECT_NE(slurp(path("err")).find("was replaced while it was written; nothing written"),
            std::string::npos)
      << slurp(path("err"));
  EXPECT_FALSE(fs::exists(path("elsewhere.mp4"))) << "the video went through the link";
  EXPECT_FALSE(fs::exists(path("out/v.mp4")));
  EXPECT_GT(fs::file_size(path("stolen")), 0u) << "ffmpeg wrote our own file";
}

TEST_F(Export, ProgressBarOnATerminal) {
  const CommandResult r = retrace_on_a_terminal(
      "export --gif " + block_path_ + " --seconds 20 -o " + path("p.gif"), path("typescript"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string shown = slurp(path("typescript"));
  EXPECT_NE(shown.find("/1402 frames"), std::string::npos) << shown;
  EXPECT_NE(shown.find("s left"), std::string::npos);
  EXPECT_NE(shown.find("1402/1402 frames"), std::string::npos);
  // A late frame for --png takes as long: it shows the bar too.
  ASSERT_EQ(
      retrace_on_a_terminal("export --png " + block_path_ + " --frame 1500 -o " + path("p.png"),
                            path("typescript"))
          .status,
      0);
  EXPECT_NE(slurp(path("typescript")).find("png ["), std::string::npos);
}

}  // namespace
}  // namespace retrace::testing
