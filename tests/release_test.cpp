// retrace release: the [release] table as every command reads it, and the
// zip of small test sources read back entry by entry.
#include <gtest/gtest.h>
#include <sched.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/intro_data.h"
#include "support/run_kit.h"
#include "support/test_module.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

// The test block, its picture's colour 0 black so that its sources build
// without a warning.
class Release : public KitTest {
 protected:
  // Runs the real kit program on sources unpacked from a test block, then reads what it leaves:
  // exit status, error lines, files in the folder and the zip's entries. The tests work by editing
  // intro.toml, mostly by adding text at its end, so the order of its tables matters. Counting the
  // entries of the test's folder shows whether a refused or stopped run left anything behind. The
  // long test makes the same release twice and compares the bytes before it looks into the entries
  // one by one.
  void SetUp() override {
    KitTest::SetUp();
    block_->picture_palette[0] = block_->picture_palette[1] = block_->picture_palette[2] = 0;
  }
};

// The test block's sources in `dir`, with `tail` added to the manifest.
void write_sources(const KitTest& t, const IntroData& block, const std::string& dir,
                   const std::string& tail) {
  // The kit itself writes the sources, so the manifest has the form that users get. An ASSERT
  // returns from this helper alone: after a failed unpack the calling test goes on.
  const std::string file = t.write_block(block, "sources.block");
  ASSERT_EQ(run_command(std::string(RETRACE_BIN) + " unpack " + file + " -o " + dir).status, 0);
  // The old text is read in full before the file is written again. `tail` lands inside the
  // manifest's last table unless it opens one of its own.
  spit(dir + "/intro.toml", slurp(dir + "/intro.toml") + tail);
}

TEST_F(Release, BadReleaseFieldsAreOneLineWithTheirPlace) {
  // LINE stands for the number of the field's line, which depends on the length of the unpacked
  // manifest and is filled in below.
  const struct {
    const char* what;
    std::string table, says;
  } cases[] = {
      {"a number for a name", "group = 7", "intro.toml:LINE: release.group: must be a string"},
      {"an empty party", "party = \"  \"", "intro.toml:LINE: release.party: empty"},
      {"a line break in a credit", "credits = [\"code\\nmusic\"]",
       "intro.toml:LINE: release.credits[0]: \"code\\nmusic\" holds a control character"},
      {"a credit not a string", "credits = [\"code\", 3]",
       "intro.toml:LINE: release.credits[1]: must be a string"},
      {"a line too long", "greetings = \"" + std::string(201, 'x') + "\"",
       "release.greetings: 201 bytes, at most 200"},
      {"a date and time", "date = 2026-12-25T10:00:00", "release.date: must be a string"},
      {"a player no one makes", "platforms = [\"amiga\"]",
       "release.platforms: \"amiga\" is no player of a release"},
      {"a player twice", "platforms = [\"dos\", \"DOS\"]",
       "release.platforms: \"DOS\" given twice"},
      {"no player", "platforms = []", "release.platforms: empty"},
      {"a moment no one knows", "screenshot_at = \"ending\"",
       "release.screenshot_at: \"ending\", must be \"opening\""},
      {"retrace 0", "screenshot_at = 0", "release.screenshot_at: 0, must be 1..252310"},
      {"a key it lacks", "grup = \"us\"", "release.grup: unknown key; [release] holds group"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = path("s" + std::to_string(n++));
    // The field is the last line of the file, so the number of lines is also its line number.
    write_sources(*this, *block_, dir, "\n[release]\n" + c.table + "\n");
    const size_t line = lines(slurp(dir + "/intro.toml")).size();
    std::string says = c.says;
    if (says.find("LINE") != std::string::npos)
      says.replace(says.find("LINE"), 4, std::to_string(line));
    // check makes no release, yet it must refuse a bad [release] table.
    const CommandResult r = retrace("check " + dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
  }
  // Every field given well is taken.
  write_sources(*this, *block_, path("good"),
                "\n[release]\ngroup = \"Us\"\ncredits = [\"code: me\", \"\"]\ndate = 2026-12-25\n"
                "party = \"Here\"\nplatforms = \"Web\"\ngreetings = [\"you\"]\n"
                "screenshot_at = \"700\"\n");
  const CommandResult good = retrace("check " + path("good"));
  // The good table uses the other accepted forms too: a bare TOML date, one platform as a string
  // instead of a list, an empty credit line and a retrace number in quotes.
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.err, "");
}

TEST_F(Release, ABadCommandLineOrAMissingFolderWritesNothing) {
  write_sources(*this, *block_, path("s"), "");
  // Status 2 is for a command line that is wrong in itself, status 1 for a folder that turns out
  // not to exist.
  const struct {
    const char* what;
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"not a zip", "-o " + path("out.tar"), 2, "the name ends in .tar, but a release is a zip"},
      {"no ending", "-o " + path("out"), 2, "the name has no ending"},
      {"no folder", "-o " + path("none/out.zip"), 1,
       "the folder " + path("none") + " does not exist"},
      {"onto the manifest", "-o " + path("s/intro.toml"), 2, "a release is a zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandResult r = retrace("release " + path("s") + " " + c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("retrace release: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // Without ffmpeg no video: found before anything is made.
  const CommandResult no_ffmpeg = run_command("PATH=" + path("s") + " " + RETRACE_BIN +
                                              " release " + path("s") + " -o " + path("out.zip"));
  // PATH holds nothing but the sources' folder, so ffmpeg cannot be found even where it is
  // installed.
  EXPECT_EQ(no_ffmpeg.status, 1);
  EXPECT_EQ(no_ffmpeg.err,
            "retrace release: the ffmpeg program is not installed or not on PATH (on Debian: "
            "apt-get install ffmpeg)\n");
  // The two entries are sources.block and the folder s, so neither out.zip nor a working folder is
  // there.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

  // Stopped while it works, at whichever file: one line, and neither the
  // zip nor the folder it works in is left.
  for (const char* after : {"0.6", "1.5"}) {
    SCOPED_TRACE(after);
    // --preserve-status passes on the status of the program instead of timeout's own 124. The
    // release must still be running after 1.5 s, or it would end normally and the checks below
    // would fail.
    const CommandResult r =
        run_command(std::string("timeout --preserve-status -s TERM ") + after + " " + RETRACE_BIN +
                    " release " + path("s") + " -o " + path("out.zip"));
    // 143 is 128 + 15, the number of SIGTERM.
    EXPECT_EQ(r.status, 143);
    EXPECT_EQ(r.err, "retrace release: stopped by SIGTERM; nothing written\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
  }
}

// A zip's entries in order: name, Unix mode and bytes.
struct ZipEntry {
  std::string name;
  unsigned mode = 0;
  uint16_t dos_date = 0;
  std::string bytes;
};

std::vector<ZipEntry> read_zip(const std::string& file) {
  std::vector<ZipEntry> entries;
  int err = 0;
  // ZIP_CHECKCONS makes libzip compare the local headers with the central directory, so a zip that
  // contradicts itself does not open.
  zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(zip, nullptr) << "libzip error " << err;
  // EXPECT_NE records the failure but does not stop, so the null handle must not reach the calls
  // below. The caller gets an empty list.
  if (zip == nullptr) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    ZipEntry e;
    zip_stat_t st;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
    e.name = st.name;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(zip, static_cast<zip_uint64_t>(i), 0, &system, &attributes);
    EXPECT_EQ(system, ZIP_OPSYS_UNIX) << e.name;
    // A Unix zip keeps the file mode in the upper 16 bits. The mask drops the file type: 0100755
    // becomes 0755.
    e.mode = (attributes >> 16) & 07777;
    zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    // zip_fread writes into memory that must already be there, so the string gets its full size
    // first.
    e.bytes.resize(st.size);
    EXPECT_EQ(zip_fread(f, e.bytes.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
    entries.push_back(e);
  }
  zip_close(zip);
  return entries;
}

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> png_size(const std::string& png) {
  // PNG numbers are big-endian, and 1600 is 00 00 06 40: 6 x 256 + 64. The casts through uint8_t
  // keep bytes from 0x80 up from becoming negative where char is signed.
  const auto be = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 2])) << 8) |
           static_cast<uint8_t>(png[at + 3]);
  };
  // The width is at byte 16, after the signature and the IHDR chunk's length and type, and the
  // height at byte 20. Data too short to hold both gives 0 x 0, which matches no expected size.
  return png.size() > 24 ? std::pair{be(16), be(20)} : std::pair{0u, 0u};
}

// CRLF lines, each checked to be code page 437 text: no control byte.
std::vector<std::string> dos_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF at " << at;
    // `at` could not move on from here, so the loop has to end.
    if (end == std::string::npos) break;
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  // The cast matters: a byte such as 9A would be negative as a signed char and fail the
  // comparison.
  for (const std::string& l : out)
    for (const char c : l) EXPECT_GE(static_cast<uint8_t>(c), 0x20) << l;
  return out;
}

TEST_F(Release, SmallSourcesGiveEveryFileWithinItsLimitsTheSameTwice) {
  if (!on_path("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  // A strobing opening (the flash check's own fixture): refused until told.
  block_->opening_palette[3] = block_->opening_palette[4] = block_->opening_palette[5] = 63;
  block_->opening_palette[6] = block_->opening_palette[7] = block_->opening_palette[8] = 0;
  // Colour 1 is now full white, 63 in the DAC's 6 bits, and colour 2 black. Image 0 is all white
  // and the other images all black, so the balls flash each time the animation passes image 0.
  for (uint32_t i = 0; i < sizeof block_->ball_frames; ++i)
    block_->ball_frames[i] = i < kBallBytes ? 1 : 2;
  const std::string dir = path("glint");
  write_sources(*this, *block_, dir, "");
  // The name goes at the top, before the first table.
  const std::string manifest_tail = slurp(dir + "/intro.toml");
  // In TOML a key after a table header belongs to that table, so a name added at the end would not
  // be the intro's name.
  std::string manifest =
      "name = \"Glint: \xC3\x9C"
      "ber \xE2\x98\x83\"\n" +
      manifest_tail;
  const std::vector<uint8_t> tune = test_module();
  spit(dir + "/tune.mod", std::string(tune.begin(), tune.end()));
  // [release] comes last on purpose: the end of this test adds a platforms line to the text, and
  // it must fall into this table.
  manifest +=
      "\n[music]\nfile = \"tune.mod\"\n"
      "\n[release]\ngroup = \"Zeta Crew\"\ncredits = [\"code: Ann\", \"music: Bo\"]\n"
      "date = 2026-12-25\nparty = \"Winter Party\"\ngreetings = [\"Gamma\", \"Delta\"]\n"
      "screenshot_at = \"scroller\"\n";
  spit(dir + "/intro.toml", manifest);
  const std::string& quoted = dir;

  const CommandResult refused = retrace("release " + quoted + " -o " + path("a.zip"));
  EXPECT_EQ(refused.status, 1);
  ASSERT_EQ(lines(refused.err).size(), 1u) << refused.err;
  EXPECT_TRUE(std::regex_search(refused.err, std::regex("^retrace release: the intro flashes .* "
                                                        "in the opening .*--allow-flashes")))
      << refused.err;
  // The refusal must come before a zip exists under the final name.
  EXPECT_FALSE(fs::exists(path("a.zip")));

  const std::string cp437_warning =
      "retrace release: warning: 1 character of the name or [release] that code page 437 lacks"
      " became '?' in FILE_ID.DIZ and glint-ber.nfo";
  // Quiet but for that one warning (the snowman has no byte in code page
  // 437) when no one watches; on a terminal, each file as it is made and
  // the video's progress.
  // One run on one core, the other on all: the encoders' own thread
  // counts follow the cores, and a release's bytes must not.
  cpu_set_t cpus;
  // The process may be limited to some of the cores, and taskset cannot pin to one outside that
  // set. The loop below takes the lowest one allowed.
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  int first_cpu = 0;
  while (!CPU_ISSET(first_cpu, &cpus)) ++first_cpu;
  const CommandResult quiet =
      run_command("taskset -c " + std::to_string(first_cpu) + " " + RETRACE_BIN +
                  " release --allow-flashes " + quoted + " -o " + path("a.zip"));
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, cp437_warning + "\n");
  // The output goes through a terminal into the file typescript, since progress is shown only when
  // someone watches.
  const CommandResult watched = retrace_on_a_terminal(
      "release --allow-flashes " + quoted + " -o " + path("b.zip"), path("typescript"));
  ASSERT_EQ(watched.status, 0) << watched.err;
  const std::string shown = slurp(path("typescript"));
  // It has to go before the folder is counted: the four entries left are sources.block, glint,
  // a.zip and b.zip.
  fs::remove(path("typescript"));
  for (const std::string& says :
       {std::string("retrace release: making glint-ber-linux (the Linux player"),
        std::string("retrace release: making glint-ber.mp4 (the intro as a video"),
        std::string("video ["), std::string("retrace release: making b.zip"), cp437_warning})
    EXPECT_NE(shown.find(says), std::string::npos) << says << "\n" << shown;
  // (Compared whole, not printed: megabytes.)
  EXPECT_TRUE(slurp(path("a.zip")) == slurp(path("b.zip"))) << "the two zips differ";
  // Nothing else was left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4);

  const std::vector<ZipEntry> entries = read_zip(path("a.zip"));
  // The order is checked as well as the names: the two info files, the players, then pictures and
  // video. Of the players only the Linux one needs the execute bits. The DOS name is cut to 8
  // characters, which gives glint-be.exe beside glint-ber-win.exe.
  const std::vector<std::pair<std::string, unsigned>> expected = {
      {"FILE_ID.DIZ", 0644},     {"glint-ber.nfo", 0644},
      {"glint-ber-linux", 0755}, {"glint-ber-win.exe", 0644},
      {"glint-be.exe", 0644},    {"glint-ber.html", 0644},
      {"glint-ber.png", 0644},   {"glint-ber-1600x1200.png", 0644},
      {"glint-ber.gif", 0644},   {"glint-ber.mp4", 0644},
  };
  // It must stop here on a mismatch, because the loop indexes both lists by the same i.
  ASSERT_EQ(entries.size(), expected.size());
  std::map<std::string, std::string> bytes;
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].first);
    EXPECT_EQ(entries[i].mode, expected[i].second) << entries[i].name;
    bytes[entries[i].name] = entries[i].bytes;
  }

  // The players are what export makes of the same sources, music and all,
  // and the page warns before it starts.
  const struct {
    const char *flag, *file, *entry;
  } players[] = {{"--exe", "p-linux", "glint-ber-linux"},
                 {"--windows", "p.exe", "glint-ber-win.exe"},
                 {"--dos", "P.EXE", "glint-be.exe"},
                 {"--web --flash-warning", "p.html", "glint-ber.html"}};
  for (const auto& p : players) {
    const std::string out = path(p.file);
    // The web page alone is exported with --flash-warning, as the release puts the warning into
    // that player by itself for an intro that flashes.
    ASSERT_EQ(retrace(std::string("export ") + p.flag + " " + quoted + " -o " + out).status, 0);
    EXPECT_TRUE(slurp(out) == bytes[p.entry])
        << p.entry << " is not what export " << p.flag << " makes";
  }

  const std::vector<std::string> diz = dos_lines(bytes["FILE_ID.DIZ"]);
  // FILE_ID.DIZ is by custom at most 10 lines of 45 columns, the space that bulletin boards gave
  // it.
  EXPECT_LE(diz.size(), 10u);
  for (const std::string& l : diz) EXPECT_LE(l.size(), 45u) << l;
  // "Ü" is byte 9A in code page 437, the snowman '?'.
  EXPECT_EQ(diz.at(0),
            "Glint: \x9A"
            "ber ?");
  // The DIZ has a short form of the warning, while the NFO below spells it out.
  EXPECT_EQ(diz.at(1), "Photosensitivity warning: it flashes.");
  EXPECT_EQ(diz.at(2), "by Zeta Crew");
  EXPECT_EQ(diz.at(3), "at Winter Party, 2026-12-25");

  const std::string nfo_text = bytes["glint-ber.nfo"];
  const std::vector<std::string> nfo = dos_lines(nfo_text);
  for (const std::string& l : nfo) EXPECT_LE(l.size(), 80u) << l;
  // nfo[0] is read next, which an empty list would not allow.
  ASSERT_FALSE(nfo.empty());
  EXPECT_EQ(nfo[0].rfind("  Photosensitivity warning: this intro has flashing images", 0), 0u)
      << nfo[0];
  for (const char* says :
       {"\xC9\xCD\xCD", "code: Ann", "music: Bo", "Gamma, Delta", "One pass of the text takes",
        "scroller   from", "glint-be.exe, ", "and XMS for the music", "glint-ber.mp4, "}) {
    EXPECT_NE(nfo_text.find(says), std::string::npos) << says;
  }

  const std::string& shot = bytes["glint-ber.png"];
  EXPECT_LE(shot.size(), 64u * 1024);
  EXPECT_EQ(png_size(shot), std::pair(320u, 200u));
  // 320 x 200 is enlarged 5 times across and 6 times down, which gives the 4:3 shape of the
  // picture on a monitor.
  EXPECT_EQ(png_size(bytes["glint-ber-1600x1200.png"]), std::pair(1600u, 1200u));
  EXPECT_EQ(bytes["glint-ber.gif"].substr(0, 6), "GIF89a");

  // The video: 1600 x 1200 with the music's stereo track.
  spit(path("v.mp4"), bytes["glint-ber.mp4"]);
  // ffprobe prints the fields in its own order, not in the order asked for. That is why
  // sample_rate comes before channels in the expected text although it is named after it here.
  const CommandResult probe = run_command(
      "ffprobe -v error -show_entries stream=codec_type,width,height,channels,sample_rate "
      "-of compact=p=0 " +
      path("v.mp4"));
  EXPECT_NE(probe.out.find("codec_type=video|width=1600|height=1200"), std::string::npos)
      << probe.out;
  EXPECT_NE(probe.out.find("codec_type=audio|sample_rate=48000|channels=2"), std::string::npos)
      << probe.out;

  // The players asked for, and only those.
  spit(dir + "/intro.toml", manifest + "platforms = [\"Web\", \"dos\"]\n");
  // The manifest is written again from the saved text, and the added line restricts the players to
  // two.
  ASSERT_EQ(retrace("release --allow-flashes " + quoted + " -o " + path("c.zip")).status, 0);
  std::vector<std::string> names;
  for (const ZipEntry& e : read_zip(path("c.zip"))) names.push_back(e.name);
  // The list's order and letter case do not matter: "Web" stands before "dos" in the manifest, yet
  // the DOS player still comes first. The info files, pictures and video are made whatever players
  // are chosen.
  EXPECT_EQ(names,
            (std::vector<std::string>{"FILE_ID.DIZ", "glint-ber.nfo", "glint-be.exe",
                                      "glint-ber.html", "glint-ber.png", "glint-ber-1600x1200.png",
                                      "glint-ber.gif", "glint-ber.mp4"}));
}

}  // namespace
}  // namespace retrace::testing
