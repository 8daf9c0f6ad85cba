// [music] in the sources, as the kit's commands see it: refused modules,
// build's note, info's music and trace --audio.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/intro_data.h"
#include "kit/intro_input.h"
#include "kit/intro_music.h"
#include "support/run_kit.h"
#include "support/test_module.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

using MusicSources = KitTest;

const char* const kContentFiles[] = {"intro.toml", "opening.pal", "title.png", "credit.png",
                                     "balls.png",  "picture.png", "scroll.txt"};
const char* const kNoBytes = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string as_text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Our content in `dir`, without any [music] it may have.
void copy_content(const std::string& dir) {
  fs::create_directories(dir);
  for (const char* f : kContentFiles)
    fs::copy_file(std::string(RETRACE_CONTENT_DIR) + "/" + f, dir + "/" + f,
                  fs::copy_options::overwrite_existing);
  std::string manifest = slurp(dir + "/intro.toml");
  const size_t at = manifest.find("\n[music]");
  if (at != std::string::npos) {
    const size_t next = manifest.find("\n[", at + 1);
    manifest.erase(at, next == std::string::npos ? std::string::npos : next - at);
  }
  spit(dir + "/intro.toml", manifest);
}

// Our content in `dir` with a module `file` holding `module` and a [music]
// table naming it (and `start`, unless empty).
void write_sources(const std::string& dir, const std::string& file, const std::string& module,
                   const std::string& start) {
  copy_content(dir);
  spit(dir + "/" + file, module);
  std::string manifest = slurp(dir + "/intro.toml");
  manifest += "\n[music]\nfile = \"" + file + "\"\n";
  if (!start.empty()) manifest += "start = " + start + "\n";
  spit(dir + "/intro.toml", manifest);
}

// The AUDIO field of each frame line of `retrace trace --audio`.
std::vector<std::string> audio_hashes(const std::string& out) {
  std::vector<std::string> hashes;
  const std::regex frame("^frame ([0-9]+) [0-9a-f]{64} [0-9a-f]{64} ([0-9a-f]{64})$");
  for (const std::string& line : lines(out)) {
    std::smatch m;
    if (std::regex_match(line, m, frame)) hashes.push_back(m[2]);
  }
  return hashes;
}

TEST_F(MusicSources, AModuleThatCannotPlayIsOneLineNamingItAndNothingIsWritten) {
  const std::string good = as_text(test_module());
  std::string text = "Extended Module? No, a text file given the name of a module.\n";
  while (text.size() < 3000) text += text;
  const struct {
    const char* what;
    std::string file, bytes, start, says;
  } cases[] = {
      {"empty", "tune.mod", "", "", "tune.mod: is empty"},
      {"text named .xm", "tune.xm", text, "", "tune.xm: is not a MOD, S3M, XM or IT module"},
      {"cut short", "tune.mod", good.substr(0, good.size() - 20), "", "tune.mod: is cut short: "},
      {"over the limit", "tune.it", std::string(4 * 1024 * 1024 + 1, 'x'), "",
       "tune.it: larger than 4 MiB"},
      {"a start no one knows", "tune.mod", good, "\"chorus\"", "music.start: \"chorus\", must be"},
      {"a start of retrace 0", "tune.mod", good, "0", "music.start: 0, must be 1..1000000"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = path("s" + std::to_string(n++));
    write_sources(dir, c.file, c.bytes, c.start);
    for (const std::string& command :
         {std::string("check ") + dir, "build " + dir + " -o " + path("out.block"),
          "info " + dir}) {
      const CommandResult r = retrace(command);
      EXPECT_EQ(r.status, 1) << command;
      EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(path("out.block")));
  }
}

TEST_F(MusicSources, TheBlockHasNoRoomForMusicAndSaysSo) {
  write_sources(path("s"), "tune.mod", as_text(test_module()), "");
  const CommandResult check = retrace("check " + path("s"));
  ASSERT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find("; music tune.mod: MOD, 4 channels, 2 positions"), std::string::npos)
      << check.out;
  const CommandResult build = retrace("build " + path("s") + " -o " + path("b.block"));
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_NE(build.err.find("; nor the music (" + path("s") +
                           "/tune.mod): play, trace, info and export take it from the sources"),
            std::string::npos)
      << build.err;
  EXPECT_EQ(lines(build.err).size(), 2u) << build.err;
  // The block is the block of the same sources without [music], and its
  // sources have none.
  copy_content(path("plain"));
  ASSERT_EQ(retrace("build " + path("plain") + " -o " + path("plain.block")).status, 0);
  EXPECT_EQ(slurp(path("b.block")), slurp(path("plain.block")));
  ASSERT_EQ(retrace("unpack " + path("b.block") + " -o " + path("u")).status, 0);
  EXPECT_EQ(slurp(path("u/intro.toml")).find("[music]"), std::string::npos);
}

TEST_F(MusicSources, InfoPutsThePhasesInTheMusic) {
  TestModule t;
  t.title = "glint";
  t.patterns = 3;
  write_sources(path("s"), "tune.mod", as_text(test_module(t)), "\"wipe\"");
  const CommandResult r = retrace("info --json " + path("s"));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto number = [&](const std::string& pattern) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(r.out, m, std::regex(pattern))) << pattern << "\n" << r.out;
    return m.size() > 1 ? std::stol(m[1]) : -1;
  };
  EXPECT_NE(r.out.find("\"format\" : \"MOD\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"title\" : \"glint\""), std::string::npos);
  EXPECT_EQ(number("\"channels\" : ([0-9]+)"), 4);
  EXPECT_EQ(number("\"length\" : ([0-9]+)"), 3);
  const long wipe = number("\"wipe\" : \\{\\s*\"retrace\" : ([0-9]+)");
  const long reveal = number("\"reveal\" : \\{\\s*\"retrace\" : ([0-9]+)");
  EXPECT_EQ(number("\"start\" : \\{[^}]*\"retrace\" : ([0-9]+)"), wipe);
  // Rows of 6 ticks at 125 bpm: 120 ms, 8.41 retraces.
  const size_t from = r.out.find("\"music\"");
  const std::string music = r.out.substr(from, r.out.find("\"palette_entries\"") - from);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      music, m,
      std::regex("\"reveal\" : \\{\\s*\"order\" : ([0-9]+),\\s*\"pattern\" : [0-9]+,\\s*"
                 "\"row\" : ([0-9]+)")))
      << music;
  const long rows = (reveal - wipe) * 1000000 / 70086 / 120;
  EXPECT_EQ(std::stol(m[1]), rows / 64);
  EXPECT_EQ(std::stol(m[2]), rows % 64);
  EXPECT_EQ(music.find("\"opening\""), std::string::npos) << "the opening comes before the music";
  const CommandResult text = retrace("info " + path("s"));
  EXPECT_NE(text.out.find("opening   starts before the music"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("wipe      starts at music order 0 (pattern 0), row 0"),
            std::string::npos);
}

// A module's title is the module's author's: no control byte of it reaches
// the terminal (libxmp makes them spaces; info escapes what it is given).
TEST_F(MusicSources, InfoShowsAModulesTitleEscaped) {
  TestModule t;
  t.title = "\x1B]0;owned\x07\x1B[2J";
  write_sources(path("s"), "tune.mod", as_text(test_module(t)), "");
  const CommandResult r = retrace("info " + path("s"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
}

TEST_F(MusicSources, TraceAudioStartsWhereTheSourcesSayAndRepeats) {
  const std::string module = as_text(test_module());
  write_sources(path("first"), "tune.mod", module, "");
  write_sources(path("later"), "tune.mod", module, "60");
  const CommandResult a = retrace("trace --audio --max-frames 200 " + path("first"));
  const CommandResult again = retrace("trace --audio --max-frames 200 " + path("first"));
  const CommandResult b = retrace("trace --audio --max-frames 200 " + path("later"));
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out, again.out);
  const std::vector<std::string> from_1 = audio_hashes(a.out), from_60 = audio_hashes(b.out);
  ASSERT_EQ(from_1.size(), 200u);
  ASSERT_EQ(from_60.size(), 200u);
  // Retrace K with the music from 60 hears what retrace K - 59 hears with
  // it from the first: the same samples, as the clock counts them.
  for (size_t k = 1; k <= 200; ++k) {
    if (k < 60) {
      EXPECT_EQ(from_60[k - 1], kNoBytes) << k;
    } else {
      EXPECT_EQ(from_60[k - 1], from_1[k - 60]) << k;
    }
  }
  EXPECT_NE(from_1[0], kNoBytes);
  // Without [music], no retrace hears anything; the picture is the same.
  const CommandResult silent =
      retrace(std::string("trace --audio --max-frames 200 ") + RETRACE_STORED_BLOCK);
  for (const std::string& h : audio_hashes(silent.out)) ASSERT_EQ(h, kNoBytes);
  EXPECT_EQ(audio_hashes(silent.out).size(), 200u);
}

// The music an export of retraces first..last (0: to where the keys end the
// intro) should carry, rendered here as the kit renders it.
std::string offline_render(const std::string& sources, uint32_t first, uint32_t last,
                           const std::vector<uint32_t>& key_at = {}) {
  IntroData block;
  IntroInput input;
  EXPECT_TRUE(load_intro_or_report("test", sources, block, &input));
  const Timeline t = intro_timeline(block, key_at);
  const std::optional<IntroMusic> m = intro_music(input.music, t);
  EXPECT_TRUE(m.has_value());
  if (!m) return "";
  if (last == 0) last = t.end;
  EXPECT_NE(last, 0u);
  const std::vector<int16_t> samples = music_samples(*m, first, last, t.end == last);
  std::string bytes;
  for (int16_t v : samples) {
    bytes.push_back(static_cast<char>(static_cast<uint16_t>(v) & 0xFF));
    bytes.push_back(static_cast<char>(static_cast<uint16_t>(v) >> 8));
  }
  return bytes;
}

// The audio streams of a video: "codec_name" of each.
std::vector<std::string> audio_codecs(const std::string& file) {
  return lines(run_command("ffprobe -v error -select_streams a -show_entries stream=codec_name "
                           "-of csv=p=0 " +
                           file)
                   .out);
}

// Its audio decoded as 48 kHz stereo S16LE.
std::string decoded_audio(const std::string& file) {
  return run_command("ffmpeg -v error -nostdin -i " + file + " -map 0:a -f s16le -").out;
}

TEST_F(MusicSources, TheLosslessVideoCarriesTheMusicSampleForSample) {
  if (!on_path("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  write_sources(path("s"), "tune.mod", as_text(test_module()), "\"wipe\"");
  // Lossless: every sample as rendered, from the start; cut by --from and
  // --seconds; ending with the intro where a key ends it (faded).
  const struct {
    std::string options;
    uint32_t first, last;
    std::vector<uint32_t> key_at;
  } cases[] = {
      {"--seconds 1", 1, 70, {}},
      {"--from 100 --seconds 0.5", 100, 134, {}},
      {"--from 180 --key-at 200", 180, 0, {200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const CommandResult r = retrace("export --video --lossless " + c.options + " " + path("s") +
                                    " -o " + path("v.mkv"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(audio_codecs(path("v.mkv")), std::vector<std::string>{"flac"});
    const std::string want = offline_render(path("s"), c.first, c.last, c.key_at);
    const std::string got = decoded_audio(path("v.mkv"));
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the decoded music differs from the offline render";
  }
  // A silent intro's video has no audio stream at all.
  ASSERT_EQ(retrace(std::string("export --video --seconds 0.5 ") + RETRACE_STORED_BLOCK + " -o " +
                    path("silent.mkv"))
                .status,
            0);
  EXPECT_TRUE(audio_codecs(path("silent.mkv")).empty());
}

TEST_F(MusicSources, EachVideoKindHasItsAudioCodecAsLongAsTheVideo) {
  if (!on_path("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  write_sources(path("s"), "tune.mod", as_text(test_module()), "");
  // AAC ends on a whole frame of 1,024 samples: within 22 ms. Ten seconds
  // of .mp4 are encoded in parts (on two cores or more), the music apart.
  const struct {
    const char* file;
    const char* codec;
    const char* seconds;
    uint32_t frames;
  } cases[] = {{"v.mp4", "aac", "0.5", 35},
               {"v.webm", "opus", "0.5", 35},
               {"v2.mkv", "opus", "0.5", 35},
               {"parts.mp4", "aac", "10.1", 708}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const CommandResult r = retrace(std::string("export --video --seconds ") + c.seconds + " " +
                                    path("s") + " -o " + path(c.file));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(audio_codecs(path(c.file)), std::vector<std::string>{c.codec});
    const double seconds = static_cast<double>(decoded_audio(path(c.file)).size()) / 4 / 48000;
    EXPECT_NEAR(seconds, c.frames / 70.0863, 0.022);
  }
}

}  // namespace
}  // namespace retrace::testing
