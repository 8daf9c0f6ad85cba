// retrace build and unpack, and the stored block built from content/.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "formats/block_check.h"
#include "formats/block_file.h"
#include "formats/made_palette.h"
#include "formats/manifest.h"
#include "formats/png_io.h"
#include "formats/sha256.h"
#include "host/files.h"
#include "kit/media_common.h"
#include "kit/timeline.h"
#include "platform/headless/headless_run.h"
#include "platform/sdl/text_console.h"
#include "support/run_kit.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

// Runs the retrace program on blocks and on source folders, then compares files, messages and the
// frames of a headless run. Build takes a block through unpack and build and wants the same bytes
// back; BadSource, derived from it, keeps a copy of the content folder in src, which a test
// changes before building into out. Tests of refusals look at the exit status, the wording and
// what is left on disk. Tests of accepted sources load the built block and compare it, or the
// screen it gives, with the stored block.
class Build : public KitTest {
 public:
  // unpack, then build what it wrote; the bytes must come back unchanged.
  void round_trip(const std::vector<uint8_t>& bytes, const std::string& name) {
    // The ASSERTs here end this helper, not the test that called it. A caller with more to do
    // after a failure has to ask HasFatalFailure(), as the loop over random blocks does.
    std::string error;
    ASSERT_TRUE(save_user_file(path(name + ".block"), bytes, error)) << error;
    const fs::path sources = dir_ / name;  // made by unpack
    const CommandResult u = retrace("unpack " + path(name + ".block") + " -o " + sources.string());
    ASSERT_EQ(u.status, 0) << u.err;
    const CommandResult b =
        retrace("build " + (sources / "intro.toml").string() + " -o " + path(name + ".again"));
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string again = slurp(path(name + ".again"));
    // The size comes first because the loop uses the length of the rebuilt file to index the
    // original bytes.
    ASSERT_EQ(again.size(), kIntroDataSize);
    for (size_t i = 0; i < again.size(); ++i) {
      // slurp gives chars, which may be signed: without the cast a byte such as 0xE7 would become
      // -25 and differ from 231. The manifest is printed with the first difference, since it shows
      // what unpack made of the block.
      ASSERT_EQ(static_cast<uint8_t>(again[i]), bytes[i]) << name << ": byte " << i << " differs\n"
                                                          << slurp(sources / "intro.toml");
    }
  }
};

// Reads the committed block that other tests use as their reference. EXPECT is used because ASSERT
// works only in functions returning void; if loading fails the test is marked failed but still
// goes on with the value returned.
IntroData stored_block() {
  IntroData b;
  std::string error;
  EXPECT_TRUE(load_block(RETRACE_STORED_BLOCK, b, error)) << error;
  return b;
}

// Every index an image uses, counted.
std::vector<size_t> histogram(const uint8_t* pixels, size_t size) {
  // One counter for each value a byte can hold, so a pixel cannot index past the end.
  std::vector<size_t> h(256);
  for (size_t i = 0; i < size; ++i) ++h[pixels[i]];
  return h;
}

// Index 0 is left out of the first loop, so a background of colour 0 is allowed beside the range
// lo..hi. At least half of the range must also be in use, rounded down: 31 shades for 1..62, 15
// for 66..95 and 7 for 96..110.
void expect_only(const std::vector<size_t>& h, unsigned lo, unsigned hi, const char* what) {
  for (unsigned v = 1; v < 256; ++v) {
    if (h[v] != 0) {
      EXPECT_TRUE(v >= lo && v <= hi) << what << " uses index " << v;
    }
  }
  size_t used = 0;
  for (unsigned v = lo; v <= hi; ++v) used += h[v] != 0;
  EXPECT_GE(used, (hi - lo + 1) / 2) << what << ": too few shades to be a gradient";
}

TEST(StoredBlock, HasTheContentOfOurIntro) {
  const IntroData b = stored_block();
  // The text is 61 characters and the closing '$' makes 62, which fills the field. That is why one
  // more \"!\" is enough for the \"message too long\" case further down.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.message), 62),
            "Glimmerwork Coded By Ostrel.  Zephyrantillion Rule The World!$");
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(b.opening_palette[c], 0);
    EXPECT_EQ(b.picture_palette[c], 0);
  }

  // Balls: one shaded ball shrinking from image 0 to 5, on colour 0.
  size_t previous = kBallBytes;
  // The pixels a ball covers are those not of index 0. Each image must cover strictly fewer than
  // the one before it, and since the count starts at kBallBytes, image 0 must leave some
  // background too.
  for (uint32_t k = 0; k < kBallImages; ++k) {
    const uint8_t* image = b.ball_frames + k * kBallBytes;
    const auto h = histogram(image, kBallBytes);
    expect_only(h, 1, 62, "ball");
    EXPECT_EQ(image[0], 0) << "ball " << k << " corner";
    EXPECT_LT(kBallBytes - h[0], previous) << "ball " << k << " is not smaller than the one before";
    previous = kBallBytes - h[0];
  }
  expect_only(histogram(b.title_banner, sizeof b.title_banner), 66, 95, "title");
  expect_only(histogram(b.credit_banner, sizeof b.credit_banner), 96, 110, "credit");

  // 30 balls spanning rows 47..150 and columns 0..293.
  uint32_t top = 999, bottom = 0, left = 999, right = 0, balls = 0;
  // The count is tested before the slot is read, so a list without an end mark stops at kMaxBalls.
  // Each offset splits into row o / 320 and column o % 320. The bottom and right values include
  // the ball's last pixel: with balls 28 rows high, a lowest row of 150 means a top row of 123.
  while (balls < kMaxBalls && b.positions[balls].get() != kPositionsEnd) {
    const uint32_t o = b.positions[balls++].get();
    top = std::min(top, o / 320);
    bottom = std::max(bottom, o / 320 + kBallHeight - 1);
    left = std::min(left, o % 320);
    right = std::max(right, o % 320 + kBallWidth - 1);
  }
  EXPECT_EQ(balls, 30u);
  EXPECT_EQ(b.positions[30].get(), kPositionsEnd);
  EXPECT_EQ(top, 47u);
  EXPECT_EQ(bottom, 150u);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(right, 293u);

  // The picture: indices within 0..142, with real detail rather than a few flat areas.
  const auto h = histogram(b.picture, sizeof b.picture);
  // Index 142 must occur, so the range tested is really used up to its end. The entries from 143
  // up stay free, which the tests of the text colour rely on.
  EXPECT_NE(h[142], 0u);
  for (unsigned v = 143; v < 256; ++v) EXPECT_EQ(h[v], 0u) << "picture uses index " << v;
  EXPECT_GT(std::count_if(h.begin(), h.end(), [](size_t n) { return n > 0; }), 100);

  // The loop below reads 225 bytes, so a different length stops the test here.
  ASSERT_EQ(text_length(b), 225u);
  for (size_t i = 0; i < 225; ++i) {
    EXPECT_TRUE(b.scroll_text[i] >= 0x20 && b.scroll_text[i] < 0x7F) << "text byte " << i;
  }
  EXPECT_EQ(b.turns_left, 8);
  EXPECT_EQ(b.ball_frame.get(), 0);
  EXPECT_EQ(b.ball_direction, 'U');
  EXPECT_EQ(b.scroll_speed.get(), 2);
  // Goes with the speed of 2 above: 2 * 163 + 2 = 328, the sum the block check asks for.
  EXPECT_EQ(b.shift_words, 163);
  EXPECT_EQ(b.text_colour, 12);
  EXPECT_EQ(b.scroll_row, 185);
  // Working state and the bytes never read, as in every stored block.
  EXPECT_EQ(b.text_index.get(), 0xFFFF);
  EXPECT_EQ(b.step_counter.get(), 8);
  EXPECT_TRUE(std::all_of(std::begin(b.strip_area), std::end(b.strip_area),
                          [](uint8_t v) { return v == 0; }));
  // Starts at index 225, the end mark itself, so the mark and the unused rest of the field are
  // expected to hold the same value.
  EXPECT_TRUE(std::all_of(b.scroll_text + 225, std::end(b.scroll_text),
                          [](uint8_t v) { return v == 0xE7; }));
}

TEST_F(Build, StoredBlockPassesCheckAndUnpacksToCleanSources) {
  EXPECT_EQ(retrace(std::string("check ") + RETRACE_STORED_BLOCK).status, 0);
  const IntroData b = stored_block();
  round_trip(block_bytes(b), "stored");
  // Our own content has nothing for [raw], and the text and palette come back as committed.
  const std::string manifest = slurp(dir_ / "stored" / "intro.toml");
  EXPECT_EQ(manifest.find("[raw]"), std::string::npos) << manifest;
  EXPECT_EQ(slurp(dir_ / "stored" / "scroll.txt"),
            slurp(fs::path(RETRACE_CONTENT_DIR) / "scroll.txt"));
  EXPECT_EQ(slurp(dir_ / "stored" / "opening.pal"),
            slurp(fs::path(RETRACE_CONTENT_DIR) / "opening.pal"));
  // Written to survive image tools: the text colour by colour, the balls'
  // colour 0 marked transparent.
  EXPECT_NE(manifest.find("colour = \"#fff38a\""), std::string::npos) << manifest;
  // One alpha byte of 0 makes entry 0 transparent. In a PNG, palette entries beyond the end of the
  // transparency list are opaque, so the other colours need no bytes of their own.
  IndexedImage balls;
  std::string error;
  ASSERT_TRUE(read_indexed_png((dir_ / "stored" / "balls.png").string(), balls, error)) << error;
  EXPECT_EQ(balls.alpha, std::vector<uint8_t>{0});
}

TEST_F(Build, OutputToADeviceIsWrittenInPlace) {
  // A pipe: the block goes through it rather than replacing it.
  const std::string out = path("piped");
  // The second argument sends the program's standard output through cat into a file, so
  // /dev/stdout is a pipe here. A build that wrote a temporary file and renamed it over the output
  // could not work on that; comparing the bytes shows that the whole block came through.
  const CommandResult r =
      retrace(std::string("build ") + RETRACE_CONTENT_DIR + "/intro.toml -o /dev/stdout",
              "/dev/stdout | cat >" + out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(out), slurp(RETRACE_STORED_BLOCK));
}

// Valid blocks with random content everywhere the limits allow, including
// the bytes the player never reads.
std::vector<uint8_t> random_block(uint32_t seed) {
  // The seed decides the content, so a failing block can be made again from the number in its
  // name.
  std::mt19937 rng(seed);
  auto any = [&](uint32_t lo, uint32_t hi) {
    return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
  };
  // Random bytes go everywhere first and the limited fields are then overwritten with allowed
  // values. Bytes outside those fields stay random, which tests that unpack and build carry them
  // along. Doing it in the other order would destroy the valid fields.
  std::vector<uint8_t> bytes(kIntroDataSize);
  for (uint8_t& v : bytes) v = static_cast<uint8_t>(any(0, 255));
  IntroData b;
  std::memcpy(&b, bytes.data(), sizeof b);
  for (uint8_t& v : b.opening_palette) v = static_cast<uint8_t>(any(0, 63));
  for (uint8_t& v : b.picture_palette) v = static_cast<uint8_t>(any(0, 63));
  // Message: any bytes but "$", of any length that fits, then random bytes.
  const size_t message = seed % 3 == 0 ? 61 : seed % 3 == 1 ? 0 : any(1, 60);
  // A '$' inside the text would end the message early, so it is drawn again until it is something
  // else. Of the seeds 1 to 10 used below, 3, 6 and 9 give the full 61 bytes, which puts the '$'
  // in the last byte of the field, and 1, 4, 7 and 10 give an empty message.
  for (size_t i = 0; i < message; ++i) {
    while (b.message[i] == '$') b.message[i] = static_cast<uint8_t>(any(0, 255));
  }
  b.message[message] = '$';
  // Seeds 4 and 8 fill the list with 30 balls, so the end mark lands in positions[30]; the others
  // draw 0 to 29. Slots after the mark keep their random values.
  const size_t balls = seed % 4 == 0 ? 30 : any(0, 29);
  for (size_t i = 0; i < balls; ++i)
    b.positions[i].set(static_cast<uint16_t>(any(47, 142) * 320 + any(0, 291)));
  b.positions[balls].set(kPositionsEnd);
  // The three kinds of direction the check tells apart: 'U' with frames 0..4, 'D' with 1..5, and
  // other bytes, which count as falling and so take 1..5 as well.
  switch (any(0, 2)) {
    case 0:
      b.ball_direction = 'U';
      b.ball_frame.set(static_cast<uint16_t>(any(0, 4)));
      break;
    case 1:
      b.ball_direction = 'D';
      b.ball_frame.set(static_cast<uint16_t>(any(1, 5)));
      break;
    default:
      // The byte is already random and is drawn again only while it happens to be one of the two
      // letters.
      while (b.ball_direction == 'U' || b.ball_direction == 'D')
        b.ball_direction = static_cast<uint8_t>(any(0, 255));
      b.ball_frame.set(static_cast<uint16_t>(any(1, 5)));
  }
  // Doubling a number from 0 to 164 gives an even speed from 0 to 328. It goes through set_speed
  // because shift_words has to match the speed.
  set_speed(b, static_cast<uint16_t>(2 * any(0, 164)));
  b.scroll_row = static_cast<uint8_t>(any(0, 192));
  // Text: control characters included, any length up to 4095.
  const size_t text = seed % 5 == 0 ? 4095 : seed % 5 == 1 ? 0 : any(1, 4094);
  // Values stop at 127 because the check rejects higher bytes within the text. Seeds 5 and 10 give
  // the longest text, 4095 bytes with the mark in the last place, and seeds 1 and 6 an empty one.
  for (size_t i = 0; i < text; ++i) b.scroll_text[i] = static_cast<uint8_t>(any(0, 127));
  b.scroll_text[text] = kTextEnd;
  // An index must be below the text's length. An empty text has no such index, and text - 1 would
  // wrap around to a huge number, so the test for 0 comes first and selects kNoTextYet; other
  // texts get that value about half of the time.
  b.text_index.set(text == 0 || any(0, 1)
                       ? kNoTextYet
                       : static_cast<uint16_t>(any(0, static_cast<uint32_t>(text) - 1)));
  return block_bytes(b);
}

TEST_F(Build, UnpackThenBuildGivesBackAnyValidBlock) {
  // Ten fixed seeds are enough to reach the longest and the empty forms of message and text and
  // the full list of balls, and every run covers them again.
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    const std::vector<uint8_t> bytes = random_block(seed);
    // Tests the generator before the commands: a block that breaks a limit would make unpack fail
    // for a reason that has nothing to do with the round trip. The list is indexed in the message,
    // which is evaluated only when the assertion fails and the list therefore has an entry.
    ASSERT_TRUE(check_block(bytes.data(), bytes.size()).empty())
        << check_block(bytes.data(), bytes.size())[0];
    round_trip(bytes, "random" + std::to_string(seed));
    // A fatal failure in round_trip returns from that helper alone, so without this line the loop
    // would go on to the next seed.
    if (HasFatalFailure()) return;
  }
  // Blocks as a build makes them by default: nothing for [raw].
  auto plain = make_test_block();
  round_trip(block_bytes(*plain), "plain");
  EXPECT_EQ(slurp(dir_ / "plain" / "intro.toml").find("[raw]"), std::string::npos);
}

// The text colour as content/intro.toml gives it.
const char* const kTextColour = "colour = \"#fff38a\"";

// One pixel (x, y) given that alpha; none when alpha is -1.
struct Spot {
  uint32_t x = 0, y = 0;
  int alpha = -1;
};

// A folder holding a copy of content/ to spoil one way or another.
class BadSource : public Build {
 public:
  // The base class goes first, since path() needs the test's own folder. The out folder starts
  // empty so that a failed build can be shown to have left nothing in it.
  void SetUp() override {
    Build::SetUp();
    fs::copy(RETRACE_CONTENT_DIR, path("src"));
    fs::create_directory(path("out"));
  }
  // Replaces the first place where `from` occurs. Text that is not there fails the test, so a case
  // cannot go on with an unchanged manifest after content/intro.toml has been edited.
  void edit_manifest(const std::string& from, const std::string& to) {
    std::string m = slurp(path("src/intro.toml"));
    const size_t at = m.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    m.replace(at, from.size(), to);
    spit(path("src/intro.toml"), m);
  }
  // opening.positions replaced by opening.word = `word`.
  void use_word(const std::string& word) {
    // Cuts from the key to the closing bracket on a line of its own, whose three characters
    // account for the + 3. If the key is missing, `at` is npos, the second search then finds
    // nothing either, and the one assertion catches both.
    std::string m = slurp(path("src/intro.toml"));
    const size_t at = m.find("positions = [\n");
    const size_t end = m.find("\n]\n", at);
    ASSERT_NE(end, std::string::npos);
    m.replace(at, end + 3 - at, "word = \"" + word + "\"\n");
    spit(path("src/intro.toml"), m);
  }
  // Opening palette entry `index` set to "r g b".
  void set_opening_colour(int index, const std::string& rgb) {
    // Three header lines come before the colours, so entry 70 is element 73 of the list. The other
    // lines keep the carriage return they were read with, and the new one gets its own to match.
    const std::vector<std::string> old = lines(slurp(path("src/opening.pal")));
    std::string pal;
    for (size_t i = 0; i < old.size(); ++i) {
      pal += (i == 3 + static_cast<size_t>(index) ? rgb + "\r" : old[i]) + "\n";
    }
    spit(path("src/opening.pal"), pal);
  }
  // The PNG saved again as an image tool might: the same colours, their
  // indices moved up by `shift`. With `transparent`, the entry its first
  // pixel uses gets transparency `alpha`.
  void renumber(const std::string& name, unsigned shift, bool transparent = false,
                uint8_t alpha = 0) {
    // Entry i moves to (i + shift) % n and the pixels move with it, so the image looks the same
    // while its numbers differ. With 256 entries and a shift of 244, entry 12 lands on (12 + 244)
    // % 256 = 0.
    IndexedImage image;
    std::string error;
    ASSERT_TRUE(read_indexed_png(path("src/" + name), image, error)) << error;
    const size_t n = image.palette.size();
    std::vector<Rgb8> palette(n);
    for (size_t i = 0; i < n; ++i) palette[(i + shift) % n] = image.palette[i];
    for (uint8_t& v : image.pixels) v = static_cast<uint8_t>((v + shift) % n);
    image.palette = palette;
    image.alpha.clear();
    if (transparent) {
      // The list is just long enough to reach the entry of the first pixel: opaque up to there,
      // with the wanted alpha last. Since pixel (0, 0) uses that entry, it is the pixel the
      // expected messages name.
      image.alpha.assign(image.pixels[0] + 1u, 255);
      image.alpha[image.pixels[0]] = alpha;
    }
    std::vector<uint8_t> png;
    ASSERT_TRUE(encode_indexed_png(image, false, png, error)) << error;
    ASSERT_TRUE(save_user_file(path("src/" + name), png, error)) << error;
  }
  // The PNG saved again as RGBA, as an editor's antialiased drawing would
  // be: with `clear_zero`, colour 0 fully transparent.
  void to_rgba(const std::string& name, bool clear_zero, Spot spot = {}) {
    IndexedImage image;
    std::string error;
    ASSERT_TRUE(read_indexed_png(path("src/" + name), image, error)) << error;
    // Dropping the palette's transparency first makes the conversion start from opaque pixels, so
    // that transparency in the saved file comes from the two steps below.
    image.alpha.clear();
    RgbaImage rgba = rgba_of(image);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
      if (clear_zero && image.pixels[i] == 0) rgba.rgba[4 * i + 3] = 0;
    }
    // A negative alpha means no spot, because 0 is itself a value to test. Each pixel takes four
    // bytes with alpha last: (3, 2) in the title, 187 pixels wide, is byte 4 * (2 * 187 + 3) + 3 =
    // 1511.
    if (spot.alpha >= 0) {
      rgba.rgba[4 * (spot.y * image.width + spot.x) + 3] = static_cast<uint8_t>(spot.alpha);
    }
    save_rgba(name, rgba);
  }
  void save_rgba(const std::string& name, const RgbaImage& rgba) {
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(encode_rgba_png(rgba, png, error)) << error;
    ASSERT_TRUE(save_user_file(path("src/" + name), png, error)) << error;
  }
  // Builds src into out/b and loads the result only when the command succeeded. After a failure
  // `built` is left as it was, so callers look at the status first.
  CommandResult build(IntroData& built) {
    const CommandResult r = retrace("build " + path("src/intro.toml") + " -o " + path("out/b"));
    std::string error;
    if (r.status == 0) {
      EXPECT_TRUE(load_block(path("out/b"), built, error)) << error;
    }
    return r;
  }
  // A plain image of one index, with 256 equal palette entries. It is a well-formed PNG, so a test
  // can be about its size or about the index `value` and nothing else.
  void write_png(const std::string& name, uint32_t w, uint32_t h, uint8_t value = 1) {
    IndexedImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(static_cast<size_t>(w) * h, value);
    image.palette.assign(256, Rgb8{1, 2, 3});
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(encode_indexed_png(image, false, png, error)) << error;
    ASSERT_TRUE(save_user_file(path("src/" + name), png, error)) << error;
  }
};

// Each case starts from good sources, spoils one thing and expects one line that holds all the
// listed parts. The functions take the fixture as an argument, so the table needs no captures.
// Many cases lie right beside a limit, such as row 193 where 192 is the last, or 31 balls where 30
// fit, so a limit that shifts by one shows up.
TEST_F(BadSource, EachGivesOneClearMessageAndNoOutput) {
  const struct {
    const char* name;
    std::function<void(BadSource&)> spoil;
    std::vector<const char*> message;  // all of these in the one line
  } cases[] = {
      {"title size",
       [](BadSource& t) { t.write_png("title.png", 180, 14); },
       {"title.png: 180 x 14 pixels", "must be 187 x 14"}},
      {"balls size",
       [](BadSource& t) { t.write_png("balls.png", 29, 168); },
       {"balls.png: 29 x 168", "174 x 28"}},
      {"picture size",
       [](BadSource& t) { t.write_png("picture.png", 320, 240); },
       {"picture.png: 320 x 240", "320 x 200"}},
      {"corrupt PNG",
       [](BadSource& t) {
         // The changed bytes start at 200, well after the PNG signature and header, which take the
         // first 33 bytes. The file is therefore still recognised as a PNG and fails on its
         // content.
         std::string png = slurp(t.path("src/picture.png"));
         for (size_t i = 200; i < 260; ++i) png[i] = static_cast<char>(png[i] ^ 0x5A);
         spit(t.path("src/picture.png"), png);
       },
       {"picture.png: corrupt PNG"}},
      {"truncated PNG",
       [](BadSource& t) {
         // Half of the file still has a valid start, so the message has to be about the missing
         // end.
         const std::string png = slurp(t.path("src/credit.png"));
         spit(t.path("src/credit.png"), png.substr(0, png.size() / 2));
       },
       {"credit.png", "truncated"}},
      {"not a PNG",
       [](BadSource& t) { spit(t.path("src/title.png"), "hello"); },
       {"title.png: not a PNG"}},
      {"missing file",
       [](BadSource& t) { fs::remove(t.path("src/credit.png")); },
       {"credit.png: no such file"}},
      {"missing text file",
       [](BadSource& t) { fs::remove(t.path("src/scroll.txt")); },
       {"scroll.txt: no such file"}},
      {"TOML syntax",
       [](BadSource& t) { t.edit_manifest("row = 185", "row = = 185"); },
       {"intro.toml:", "TOML syntax error"}},
      {"string without its closing quote",
       [](BadSource& t) { t.edit_manifest("Rule The World!\"", "Rule The World!"); },
       {"intro.toml:9: missing closing quote: the string opened here with \" does not end on this"
        " line"}},
      {"multi-line string without its end",
       [](BadSource& t) { t.edit_manifest("\"Glimmerwork\"", "\"\"\"Glimmerwork"); },
       {"intro.toml:6: missing closing quote: the string opened here with \"\"\" never ends"}},
      {"misspelt key",
       [](BadSource& t) { t.edit_manifest("colour = ", "color = "); },
       {"scroller.color: unknown key", "did you mean 'colour'"}},
      {"misspelt section",
       [](BadSource& t) { t.edit_manifest("[scroller]", "[scroler]"); },
       {"scroler: unknown section", "did you mean 'scroller'"}},
      {"key in the wrong section",
       [](BadSource& t) { t.edit_manifest("row = 185", "row = 185\nturns = 3"); },
       {"scroller.turns: unknown key", "[opening]"}},
      {"missing key",
       [](BadSource& t) { t.edit_manifest("turns = 8", ""); },
       {"intro.toml: opening.turns: missing"}},
      {"wrong type",
       [](BadSource& t) { t.edit_manifest("row = 185", "row = \"185\""); },
       {"scroller.row: must be a whole number, found a string"}},
      {"row too low on screen",
       [](BadSource& t) { t.edit_manifest("row = 185", "row = 193"); },
       {"intro.toml:", "scroller.row: 193, must be 0..192"}},
      {"speed odd",
       [](BadSource& t) { t.edit_manifest("speed = 2", "speed = 3"); },
       {"scroller.speed: 3, must be even"}},
      {"speed too high",
       [](BadSource& t) { t.edit_manifest("speed = 2", "speed = 330"); },
       {"scroller.speed: 330, must be 0..328"}},
      {"name empty",
       [](BadSource& t) { t.edit_manifest("name = \"Glimmerwork\"", "name = \"\""); },
       {"intro.toml:", "name: empty; leave it out for the default"}},
      {"name of two lines",
       [](BadSource& t) { t.edit_manifest("name = \"Glimmerwork\"", "name = \"Glimmer\\nwork\""); },
       {"name: character 7 is U+000A, a control character"}},
      {"inline text not ASCII",
       [](BadSource& t) { t.edit_manifest("text_file = \"scroll.txt\"", "text = \"caf\u00E9\""); },
       {"scroller.text: character 3 is U+00E9 '\u00E9', not ASCII: the scroller's font has 128 "
        "glyphs, so text bytes must be 0..127"}},
      {"colour too high",
       [](BadSource& t) { t.edit_manifest(kTextColour, "colour = 256"); },
       {"scroller.colour: 256, must be 0..255"}},
      {"colour held by several entries",
       [](BadSource& t) { t.edit_manifest(kTextColour, "colour = \"#000000\""); },
       {"scroller.colour: \"#000000\": the picture's palette holds it at 114 entries (0, 143,",
        "give the index instead, for example colour = 0"}},
      {"colour not written as one",
       [](BadSource& t) { t.edit_manifest(kTextColour, "colour = \"yellow\""); },
       {"scroller.colour: not a colour of the form \"#rrggbb\""}},
      {"transparent banner pixel",
       [](BadSource& t) { t.renumber("credit.png", 3, true); },
       {"credit.png: pixel (0, 0) is transparent (alpha 0); the credit banner is drawn opaque"}},
      {"partly transparent banner pixel",
       [](BadSource& t) {
         // One pixel off the corner, with an alpha between 0 and 255, shows that the message gives
         // the right place and tells partly transparent from fully transparent.
         t.to_rgba("title.png", false, {3, 2, 128});
       },
       {"title.png: pixel (3, 2) is partly transparent (alpha 128); the title banner is drawn"
        " opaque"}},
      {"transparent picture pixel",
       [](BadSource& t) {
         t.to_rgba("picture.png", false, {7, 9, 0});
       },
       {"picture.png: pixel (7, 9) is transparent (alpha 0); the picture is drawn opaque"}},
      {"partly transparent ball pixel",
       [](BadSource& t) { t.renumber("balls.png", 1, true, 128); },
       {"balls.png: pixel (0, 0) is partly transparent (alpha 128)"}},
      {"turns negative",
       [](BadSource& t) { t.edit_manifest("turns = 8", "turns = -1"); },
       {"opening.turns: -1, must be 0..255"}},
      {"frame with U",
       [](BadSource& t) { t.edit_manifest("frame = 0", "frame = 5"); },
       {"opening.frame: 5 with direction \"U\", must be 0..4"}},
      {"direction",
       [](BadSource& t) { t.edit_manifest("direction = \"U\"", "direction = \"up\""); },
       {"opening.direction: \"up\"", "\"U\""}},
      {"ball below the band",
       [](BadSource& t) { t.edit_manifest("[233, 85]", "[233, 143]"); },
       {"opening.positions[29]: x 233, y 143", "y must be 47..142"}},
      {"ball past the right edge",
       [](BadSource& t) { t.edit_manifest("[0, 47]", "[292, 47]"); },
       {"opening.positions[0]: x 292, y 47", "x must be 0..291"}},
      {"a word of more than 30 balls",
       [](BadSource& t) { t.use_word("HELLO"); },
       {"opening.word: \"HELLO\": 43 balls, and the player draws at most 30"}},
      {"a word with a character the balls lack",
       [](BadSource& t) { t.use_word("Z&P"); },
       {"opening.word: \"Z&P\": character 1 is '&', which the balls' alphabet lacks: it has A..Z"}},
      {"a word and positions",
       [](BadSource& t) { t.edit_manifest("turns = 8", "turns = 8\nword = \"HI\""); },
       {"opening.word: given together with opening.positions; keep only one"}},
      {"31 balls",
       [](BadSource& t) { t.edit_manifest("[233, 85],", "[233, 85], [1, 50],"); },
       {"opening.positions: 31 balls, at most 30"}},
      {"message too long",
       [](BadSource& t) { t.edit_manifest("Rule The World!", "Rule The World!!"); },
       {"message: 62 characters, at most 61"}},
      {"message with $",
       [](BadSource& t) { t.edit_manifest("Coded By", "Coded$By"); },
       {"message: \"$\" at character 17"}},
      {"message character not in code page 437",
       [](BadSource& t) { t.edit_manifest("Ostrel", "Ostr\\u20ACl"); },
       {"message: character 25 is U+20AC '\u20AC', which code page 437 lacks"}},
      {"text too long",
       [](BadSource& t) { spit(t.path("src/scroll.txt"), std::string(4096, 'a')); },
       {"scroll.txt: 4096 bytes of text, at most 4095"}},
      {"text not ASCII",
       [](BadSource& t) { spit(t.path("src/scroll.txt"), "caf\xC3\xA9"); },
       {"scroll.txt: byte 3 is 0xC3, not ASCII: the scroller's font has 128 glyphs"}},
      {"short palette",
       [](BadSource& t) {
         // The header announces 100 colours and 100 follow, so the file agrees with itself. What
         // is wrong is that the opening needs 112.
         std::string pal = "JASC-PAL\r\n0100\r\n100\r\n";
         for (int i = 0; i < 100; ++i) pal += "0 0 0\r\n";
         spit(t.path("src/opening.pal"), pal);
       },
       {"opening.pal: 100 colours", "needs 112"}},
      {"palette not JASC",
       [](BadSource& t) { spit(t.path("src/opening.pal"), "GIMP Palette\n"); },
       {"opening.pal: not a JASC-PAL palette"}},
      {"palette value",
       [](BadSource& t) {
         std::string pal = slurp(t.path("src/opening.pal"));
         pal.replace(pal.find("8 0 32"), 6, "8 0 256");
         spit(t.path("src/opening.pal"), pal);
       },
       {"opening.pal:5: colour 1 blue 256, must be 0..255"}},
      // Whatever a message quotes from a file, control bytes show as escapes.
      {"escape sequence in a key",
       [](BadSource& t) {
         // The doubled backslashes leave the escapes for the TOML reader to decode, so the control
         // bytes exist only in the parsed key. The message then has to turn them back into visible
         // text.
         t.edit_manifest("row = 185", "row = 185\n\"\\u001b]52;c;aGk=\\u0007\" = 1");
       },
       {"scroller.\\x1B]52;c;aGk=\\x07: unknown key"}},
      {"escape sequence in a value",
       [](BadSource& t) { t.edit_manifest("direction = \"U\"", "direction = \"\\u001b[2J\""); },
       {"opening.direction: \"\\x1B[2J\""}},
      {"escape sequence in a file name",
       [](BadSource& t) { t.edit_manifest("\"scroll.txt\"", "\"scroll\\u001b[2J.txt\""); },
       {"scroll\\x1B[2J.txt: no such file"}},
      {"escape sequence in the palette",
       [](BadSource& t) {
         // Here the escape byte stands raw in the palette file, so the message quotes the line as
         // it was read, with the byte made visible.
         std::string pal = slurp(t.path("src/opening.pal"));
         pal.replace(pal.find("8 0 32"), 6, "8 0 \x1B[31m");
         spit(t.path("src/opening.pal"), pal);
       },
       {"opening.pal:5: colour 1 '8 0 \\x1B[31m'"}},
      {"raw bytes too many",
       [](BadSource& t) {
         // Six hexadecimal digits are three bytes, one more than the field holds.
         t.edit_manifest("speed = 2", "speed = 2\n[raw]\nreserved = \"000000\"");
       },
       {"raw.reserved: 3 bytes, at most 2"}},
  };
  const std::string output = path("out/intro.block");
  for (const auto& c : cases) {
    // A fresh copy for every case, so that damage done by one does not reach the next.
    fs::remove_all(path("src"));
    fs::copy(RETRACE_CONTENT_DIR, path("src"));
    c.spoil(*this);
    const CommandResult r = retrace("build " + path("src/intro.toml") + " -o " + output);
    EXPECT_EQ(r.status, 1) << c.name;
    const auto got = lines(r.err);
    // The list must have a line before got[0] is read below. A second line would also fail here,
    // because one mistake should give one message.
    ASSERT_EQ(got.size(), 1u) << c.name << ":\n" << r.err;
    // The test for ch >= 0 leaves out the bytes of UTF-8 characters where char is signed, since
    // some messages quote a letter such as an accented e.
    EXPECT_EQ(
        std::count_if(got[0].begin(), got[0].end(), [](char ch) { return ch >= 0 && ch < 0x20; }),
        0)
        << c.name << ": a control byte reaches the terminal";
    for (const char* part : c.message) {
      EXPECT_NE(got[0].find(part), std::string::npos) << c.name << ": '" << part << "' not in\n"
                                                      << got[0];
    }
    // An empty folder means neither a block nor a temporary file was left behind.
    EXPECT_TRUE(fs::is_empty(path("out"))) << c.name << " left a file behind";
  }
  // The output's folder missing.
  fs::remove_all(path("src"));
  fs::copy(RETRACE_CONTENT_DIR, path("src"));
  // The sources are good again, so the missing folder is the one thing wrong. The build must
  // report it and must not create it.
  const CommandResult r =
      retrace("build " + path("src/intro.toml") + " -o " + path("nowhere/x.block"));
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
  EXPECT_NE(r.err.find("nowhere does not exist"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(path("nowhere")));
}

// A name that sets the terminal's title and clears its screen, as a file
// name (raw) and as a manifest writes it (TOML escapes).
const char* const kRawName = "\x1B]0;owned\x07\x1B[2J ";
const char* const kTomlName = "\\u001b]0;owned\\u0007\\u001b[2J ";

// Every message that quotes a name, from the sources or from the command
// line, shows its control bytes as escapes: nothing raw reaches the terminal.
TEST_F(BadSource, NamesInMessagesNeverReachTheTerminalRaw) {
  const std::string raw = kRawName, toml = kTomlName;
  // A name from the sources, renamed on disk and in the manifest.
  auto rename = [&](const std::string& name) {
    // File and manifest change together, so the command does find the file and goes on to a
    // message about its content that quotes the name.
    fs::rename(path("src/" + name), path("src/" + raw + name));
    edit_manifest("\"" + name + "\"", "\"" + toml + name + "\"");
  };
  // Opens a quote that each command line closes after its own ending, as in \"x.toml'\". Without
  // quotes the shell would split the name at its space and act on the semicolon.
  const std::string q = "'" + raw;  // a name on the command line, quoted for the shell
  const struct {
    const char* name;
    std::function<void()> spoil;
    std::string args;
  } cases[] = {
      {"picture without the text's colour",
       [&] {
         rename("picture.png");
         edit_manifest(kTextColour, "colour = \"#123456\"");
       },
       "check {src}"},
      {"renumbered banner (a note)",
       [&] {
         rename("opening.pal");
         renumber("title.png", 5);
       },
       "check {src}"},
      {"banner in colours of its own",
       [&] {
         rename("opening.pal");
         IndexedImage title;
         std::string error;
         ASSERT_TRUE(read_indexed_png(path("src/title.png"), title, error)) << error;
         // Green and red change places and green becomes 200, which gives the title colours that
         // are not in the opening palette while its indices stay the same. That leads to the note
         // about colours of its own.
         for (Rgb8& c : title.palette) c = {c.g, 200, c.r};
         std::vector<uint8_t> png;
         ASSERT_TRUE(encode_indexed_png(title, false, png, error)) << error;
         ASSERT_TRUE(save_user_file(path("src/title.png"), png, error)) << error;
       },
       "check {src}"},
      {"a source missing", [&] { edit_manifest("\"scroll.txt\"", "\"" + toml + "txt\""); },
       "check {src}"},
      {"a folder without intro.toml", [&] { fs::create_directory(path(raw + "dir")); },
       "info " + q + "dir/'"},
      {"a manifest holding a NUL byte",
       [&] { spit(path(raw + "x.toml"), std::string("name = \"a\"\n\0", 12)); },
       "check " + q + "x.toml'"},
      {"a manifest as a FIFO",
       [&] {
         // The FIFO has no writer, so a program that simply opened it for reading would wait. The
         // time limit on the command below turns such a wait into a failure.
         fs::remove(path("src/intro.toml"));
         ASSERT_EQ(::mkfifo(path(raw + "fifo.toml").c_str(), 0600), 0);
       },
       "check " + q + "fifo.toml'"},
      {"--watch with a block", [&] { spit(path(raw + "x.block"), "x"); },
       "play --watch " + q + "x.block'"},
      {"--size", [] {}, "play --size " + q + "' {src}"},
      {"a block missing", [] {}, "check " + q + "none.block'"},
      {"an output's folder missing", [] {}, "build {src} -o " + q + "nowhere/x.block'"},
      {"an unknown command", [] {}, q + "'"},
      {"an argument too many", [] {}, "check {src} " + q + "'"},
  };
  for (const auto& c : cases) {
    // Only src is made anew. Files that other cases put beside it stay, which does no harm because
    // each uses a different ending after the common name.
    fs::remove_all(path("src"));
    fs::copy(RETRACE_CONTENT_DIR, path("src"));
    c.spoil();
    // Works on a copy because the table is constant. Cases without {src} name their files relative
    // to the test's folder, which is why the command changes into it first.
    std::string args = c.args;
    const size_t at = args.find("{src}");
    if (at != std::string::npos) args.replace(at, 5, path("src"));
    // Without DISPLAY no X11 window can open, an empty standard input keeps the command from
    // waiting for typing, and it is stopped after 20 seconds.
    const CommandResult r = run_command("cd " + dir_.string() + " && timeout 20 env -u DISPLAY " +
                                        RETRACE_BIN + " " + args + " </dev/null");
    // Both streams are searched together, because the rule holds wherever a name is printed. The
    // status is not tested: some cases end in a note and others in an error.
    const std::string said = r.out + r.err;
    EXPECT_NE(said.find("\\x1B]0;owned\\x07\\x1B[2J"), std::string::npos)
        << c.name << ": the name is not quoted:\n"
        << said;
    // Line ends are allowed here since the output may have several lines. DEL, 0x7F, is counted as
    // well, as it is a control byte above the range below 0x20.
    EXPECT_EQ(
        std::count_if(said.begin(), said.end(),
                      [](char ch) { return (ch >= 0 && ch < 0x20 && ch != '\n') || ch == 0x7F; }),
        0)
        << c.name << ": a control byte reaches the terminal:\n"
        << said;
  }
}

// The screen as the viewer sees it at every retrace: SHA-256 of its RGB.
std::vector<std::string> rgb_trace(const IntroData& block, const std::vector<uint32_t>& keys,
                                   std::string& text) {
  // Each pixel's index is looked up in the DAC before hashing, so two blocks with different
  // palette numbers compare equal when they look the same. A frame is 320 * 200 * 3 = 192000
  // bytes, and keeping its hash instead spares close to a gigabyte over 5000 frames.
  std::vector<std::string> trace;
  std::vector<uint8_t> rgb(kScreenBytes * 3);
  HeadlessRun run;
  run.key_at = keys;
  // An upper bound, so a run that does not end by itself still returns.
  run.max_frames = 5000;
  run.on_frame = [&](const HeadlessPlatform& p, uint32_t) {
    for (uint32_t i = 0; i < kScreenBytes; ++i) {
      for (uint32_t c = 0; c < 3; ++c) rgb[3 * i + c] = p.dac()[3 * p.screen_bytes()[i] + c];
    }
    trace.push_back(sha256_hex(rgb.data(), rgb.size()));
    return true;
  };
  text = run_headless(block, run).text;
  return trace;
}

bool have_convert() { return on_path("convert"); }

// The screen's RGB as retrace `frame` returns.
std::vector<uint8_t> rgb_at(const IntroData& block, uint32_t frame,
                            const std::vector<uint32_t>& keys = {}) {
  // The callback lets frames pass until the wanted one, copies it and returns false to end the
  // run. The limit is one more than the frame's number so that the run gets that far. If it ended
  // earlier, the picture would stay all zero.
  std::vector<uint8_t> rgb(kScreenBytes * 3);
  HeadlessRun run;
  run.key_at = keys;
  run.max_frames = frame + 1;
  run.on_frame = [&](const HeadlessPlatform& p, uint32_t n) {
    if (n != frame) return true;
    for (uint32_t i = 0; i < kScreenBytes; ++i) {
      for (uint32_t c = 0; c < 3; ++c) rgb[3 * i + c] = p.dac()[3 * p.screen_bytes()[i] + c];
    }
    return false;
  };
  run_headless(block, run);
  return rgb;
}

// A frame holds three DAC values of 6 bits for each pixel. They are turned into 8-bit colour as a
// palette of one entry, so these helpers share the conversion used for palettes.
Rgb8 rgb_of_pixel(const std::vector<uint8_t>& frame, uint32_t x, uint32_t y) {
  return dac_palette(&frame[3 * (static_cast<size_t>(y) * kScreenWidth + x)], 1)[0];
}

// "#rrggbb" of a pixel of the frame.
std::string shown_at(const std::vector<uint8_t>& frame, uint32_t x, uint32_t y) {
  return hex_colour(rgb_of_pixel(frame, x, y));
}

// "#rrggbb" of a colour as the DAC shows it, and of a palette entry.
std::string dac_shown(Rgb8 c) { return hex_colour(shown_rgb(dac6_of(c))); }
std::string entry_colour(const uint8_t* palette, size_t entry) {
  return hex_colour(dac_palette(&palette[3 * entry], 1)[0]);
}

// The stored intro's frame with one title pixel shown in another colour.
std::vector<uint8_t> rgb_at_with_title_pixel(const IntroData& block, uint32_t frame, uint32_t x,
                                             uint32_t y, Rgb8 colour) {
  // Makes an expected frame from the real one by changing a single pixel. The colour is reduced to
  // DAC values first, because that is the form the frame holds.
  std::vector<uint8_t> rgb = rgb_at(block, frame);
  const size_t i = 3 * (static_cast<size_t>(kTitleY + y) * kScreenWidth + kTitleX + x);
  const Dac6 d = dac6_of(colour);
  rgb[i] = d.r;
  rgb[i + 1] = d.g;
  rgb[i + 2] = d.b;
  return rgb;
}

TEST_F(BadSource, ImagesAnImageToolRenumberedBuildToTheSameFrames) {
  // The test needs a real image tool, so it is skipped where there is none. The renumber helper
  // covers part of the same ground without it.
  if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  // Saved again with no edit at all, each PNG comes out with its palette
  // renumbered and its unused colours dropped.
  for (const char* png : {"title.png", "credit.png", "balls.png", "picture.png"}) {
    const std::string file = path(std::string("src/") + png);
    ASSERT_EQ(run_command("convert " + file + " " + file).status, 0) << png;
  }
  const CommandResult r = retrace("build " + path("src/intro.toml") + " -o " + path("out/b"));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto said = lines(r.err);
  // Five lines: three notes for the opening images, one about the name and the summary. The
  // picture gets no note because it brings its own palette.
  ASSERT_EQ(said.size(), 5u) << r.err;  // a note for each opening image, the name's, the summary
  for (const char* png : {"title.png", "credit.png", "balls.png"}) {
    EXPECT_NE(r.err.find(std::string(png) + ": note: its palette is not opening.pal's"),
              std::string::npos)
        << r.err;
  }
  IntroData built;
  std::string error;
  ASSERT_TRUE(load_block(path("out/b"), built, error)) << error;
  const IntroData stored = stored_block();
  // Every phase: the opening, the wipe, the reveal, the scroller, the ending.
  const uint32_t scroller = intro_timeline(stored).scroller;
  // The key comes 200 retraces into the scroller, so the trace goes through the earlier phases, a
  // stretch of scrolling and the ending.
  const std::vector<uint32_t> keys = {scroller + 200};
  std::string stored_text, built_text;
  const std::vector<std::string> want = rgb_trace(stored, keys, stored_text);
  const std::vector<std::string> got = rgb_trace(built, keys, built_text);
  // Equal lengths are required before the loop indexes both lists. The next line makes sure that
  // the run got well into the scroller, so that matching traces mean something.
  ASSERT_EQ(got.size(), want.size());
  EXPECT_GT(got.size(), scroller + 100);
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "retrace " << i + 1;
  EXPECT_EQ(built_text, stored_text);

  // A pixel painted in a colour the opening palette lacks: the title is
  // then in colours of its own, which set its range of the opening palette.
  const std::string title = path("src/title.png");
  // Paints one pixel in a colour that is not in the palette. The comparison of whole frames at the
  // end shows that this pixel changes and the rest of the screen does not, although the title now
  // sets palette entries itself.
  ASSERT_EQ(run_command("convert " + title + " -fill '#123456' -draw 'point 5,3' " + title).status,
            0);
  const CommandResult again = build(built);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("title.png: note: in colours opening.pal lacks, so its colours are its"
                           " own: they set opening palette entry "),
            std::string::npos)
      << again.err;
  const std::vector<uint8_t> frame = rgb_at(built, 10);
  // The expected colour also goes through the DAC's 6 bits, since the screen cannot show 0x12,
  // 0x34, 0x56 exactly.
  EXPECT_EQ(shown_at(frame, kTitleX + 5, kTitleY + 3), dac_shown(Rgb8{0x12, 0x34, 0x56}));
  EXPECT_EQ(frame, rgb_at_with_title_pixel(stored, 10, 5, 3, Rgb8{0x12, 0x34, 0x56}));
}

TEST_F(BadSource, ImagesOfAnyKindShowWhatWasDrawn) {
  const IntroData stored = stored_block();
  const uint32_t scroller = intro_timeline(stored).scroller;
  const std::vector<uint32_t> keys = {scroller + 100};
  std::string stored_text;
  // The reference trace is made once, with the key 100 retraces into the scroller, and each case
  // is compared with it.
  const std::vector<std::string> want = rgb_trace(stored, keys, stored_text);
  // Each kind saved in place of our indexed PNGs: the same frames, every one.
  const struct {
    const char* name;
    std::function<void(BadSource&)> save;
  } cases[] = {
      {"truecolour picture", [](BadSource& t) { t.to_rgba("picture.png", false); }},
      {"RGBA banners and balls",
       [](BadSource& t) {
         t.to_rgba("title.png", false);
         t.to_rgba("credit.png", false);
         // The balls are the one image here saved with colour 0 transparent, as they are drawn
         // over a background. The banners and the picture must be opaque.
         t.to_rgba("balls.png", true);
       }},
      {"LF palette",
       [](BadSource& t) {
         std::string pal = slurp(t.path("src/opening.pal"));
         // Removes the carriage returns, so the palette has the line ends an editor on Linux would
         // write.
         pal.erase(std::remove(pal.begin(), pal.end(), '\r'), pal.end());
         spit(t.path("src/opening.pal"), pal);
       }},
  };
  for (const auto& c : cases) {
    fs::remove_all(path("src"));
    fs::copy(RETRACE_CONTENT_DIR, path("src"));
    c.save(*this);
    IntroData built;
    const CommandResult r = build(built);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    // Exact colours need no note: the name's and the summary alone.
    EXPECT_EQ(lines(r.err).size(), 2u) << c.name << "\n" << r.err;
    std::string text;
    const std::vector<std::string> got = rgb_trace(built, keys, text);
    ASSERT_EQ(got, want) << c.name;
  }
  // Where colours kept their entries, the block is the same too.
  IntroData built;
  // src still holds the last case, the palette with LF line ends and the indexed PNGs as
  // committed. Nothing was renumbered there, so the block must match byte for byte and not just on
  // screen.
  ASSERT_EQ(build(built).status, 0);
  EXPECT_EQ(block_bytes(built), block_bytes(stored));
}

TEST_F(BadSource, APictureOfManyColoursIsReducedCloseToThem) {
  // A photo-like picture: smooth ramps and fine detail, thousands of colours.
  RgbaImage photo{kScreenWidth, kScreenHeight, std::vector<uint8_t>(kScreenBytes * 4, 255)};
  for (uint32_t y = 0; y < kScreenHeight; ++y) {
    for (uint32_t x = 0; x < kScreenWidth; ++x) {
      uint8_t* p = &photo.rgba[4 * (y * kScreenWidth + x)];
      // The divisors are the last column and row, so each ramp runs over the full 0..255. Blue
      // stays within 28..236: the wave swings 100 to each side of 128 and the pattern adds 0 to 8.
      p[0] = static_cast<uint8_t>(x * 255 / 319);
      p[1] = static_cast<uint8_t>(y * 255 / 199);
      p[2] = static_cast<uint8_t>(128 + 100 * std::sin(x / 20.0) * std::cos(y / 15.0) +
                                  (x * 7 + y * 13) % 9);
    }
  }
  save_rgba("picture.png", photo);
  IntroData built;
  const CommandResult r = build(built);
  ASSERT_EQ(r.status, 0) << r.err;
  // The reduction of the picture, the note about the name and the summary.
  ASSERT_EQ(lines(r.err).size(), 3u) << r.err;
  EXPECT_NE(r.err.find("picture.png: note: "), std::string::npos) << r.err;
  // The expected text stops after \"25\" on purpose: the last digit is left open, so the test does
  // not depend on how many colours the library settles on.
  EXPECT_NE(r.err.find(" colours (as the DAC shows them), more than the 256 entries of the"
                       " picture's palette (black and the text colour among them): reduced to 25"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("with libimagequant; a pixel is on average "), std::string::npos) << r.err;
  // The text colour kept, black at entry 0.
  EXPECT_EQ(entry_colour(built.picture_palette, 0), "#000000");
  EXPECT_EQ(entry_colour(built.picture_palette, built.text_colour), dac_shown({0xff, 0xf3, 0x8a}));
  // Once revealed, each pixel above the text is close to its drawn colour.
  const std::vector<uint8_t> frame = rgb_at(built, intro_timeline(built).scroller + 5);
  // The difference of a pixel is that of its worst channel. Rows from scroll_row down are left out
  // because the text is drawn there. Some error is unavoidable with at most 256 colours of 6 bits
  // each, so the average has to stay below 12 and no pixel may reach 48.
  uint64_t total = 0;
  int most = 0;
  for (uint32_t y = 0; y < built.scroll_row; ++y) {
    for (uint32_t x = 0; x < kScreenWidth; ++x) {
      const Rgb8 seen = rgb_of_pixel(frame, x, y);
      const uint8_t* p = &photo.rgba[4 * (y * kScreenWidth + x)];
      const int d =
          std::max({std::abs(seen.r - p[0]), std::abs(seen.g - p[1]), std::abs(seen.b - p[2])});
      total += static_cast<uint64_t>(d);
      most = std::max(most, d);
    }
  }
  EXPECT_LT(static_cast<double>(total) / (kScreenWidth * built.scroll_row), 12.0);
  EXPECT_LT(most, 48);
}

TEST_F(BadSource, AnEntryChangedInTheOpeningPaletteRecoloursThePixelsOfThatEntry) {
  // Entry 70 of the title made red, in a palette with CRLF line ends.
  set_opening_colour(70, "255 0 0");
  // Makes sure the helper kept the line ends, since the test is meant to cover a palette in that
  // form.
  ASSERT_NE(slurp(path("src/opening.pal")).find("255 0 0\r\n"), std::string::npos);
  IntroData built;
  const CommandResult r = build(built);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(lines(r.err).size(), 3u) << r.err;
  EXPECT_NE(r.err.find("title.png: note: its palette differs from opening.pal's at entry 70, which"
                       " it uses"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("(the indices win)"), std::string::npos) << r.err;
  const IntroData stored = stored_block();
  // The pixels keep their numbers and only the colour behind entry 70 changes, which is what the
  // note means by the indices winning.
  EXPECT_EQ(std::memcmp(built.title_banner, stored.title_banner, sizeof built.title_banner), 0);
  // On screen, exactly the title's pixels of entry 70 turn red.
  const std::vector<uint8_t> got = rgb_at(built, 10), want = rgb_at(stored, 10);
  // Pixels that look the same are passed over. Each one that differs must lie in the title and
  // have index 70 there. Requiring `red` to equal `differ` means that each of them turned red, and
  // the test for more than 0 keeps an image without that entry from passing.
  size_t red = 0, differ = 0;
  for (uint32_t y = 0; y < kScreenHeight; ++y) {
    for (uint32_t x = 0; x < kScreenWidth; ++x) {
      if (shown_at(got, x, y) == shown_at(want, x, y)) continue;
      ++differ;
      const bool in_title =
          x >= kTitleX && x < kTitleX + kTitleWidth && y >= kTitleY && y < kTitleY + kTitleHeight;
      ASSERT_TRUE(in_title) << x << ", " << y;
      EXPECT_EQ(stored.title_banner[(y - kTitleY) * kTitleWidth + x - kTitleX], 70);
      red += shown_at(got, x, y) == "#ff0000";
    }
  }
  EXPECT_GT(red, 0u);
  EXPECT_EQ(red, differ);
}

// The picture's indices use 0..142, so there are entries from 143 up that no pixel shows. The new
// colour can go into one of them, and comparing the picture's bytes shows that no pixel had to be
// renumbered for it.
TEST_F(BadSource, ATextColourThePictureLostGoesToAnUnusedEntry) {
  edit_manifest(kTextColour, "colour = \"#123456\"");
  IntroData built;
  const CommandResult r = build(built);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("picture.png: note: its palette lacks the text colour #123456"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(entry_colour(built.picture_palette, built.text_colour), dac_shown({0x12, 0x34, 0x56}));
  const IntroData stored = stored_block();
  EXPECT_EQ(std::memcmp(built.picture, stored.picture, sizeof built.picture), 0);
}

TEST_F(BadSource, AWordOfBallsIsCentredAndInfoShowsItsPositions) {
  // The words cover capitals, small letters, punctuation, a digit and wide letters. Each stays
  // within the 30 balls a block can hold.
  const struct {
    const char* word;
    size_t balls;
  } cases[] = {{"ZEP", 27}, {"hi!", 24}, {"1+1", 21}, {"MW", 26}};
  for (const auto& c : cases) {
    fs::remove_all(path("src"));
    fs::copy(RETRACE_CONTENT_DIR, path("src"));
    use_word(c.word);
    IntroData built;
    const CommandResult r = build(built);
    ASSERT_EQ(r.status, 0) << c.word << ": " << r.err;
    ASSERT_EQ(ball_count(built), c.balls) << c.word;
    // Centred: as much room left as right, above as below.
    uint32_t left = 999, right = 0, top = 999, bottom = 0;
    // Here right and bottom are one past the ball, unlike in the test of the stored block, so
    // kScreenWidth - right is the free room at that side. An odd amount of room cannot be halved
    // evenly, which is why a difference of 1 is accepted.
    for (size_t i = 0; i < c.balls; ++i) {
      const uint32_t o = built.positions[i].get();
      left = std::min(left, o % kScreenWidth);
      right = std::max(right, o % kScreenWidth + kBallWidth);
      top = std::min(top, o / kScreenWidth);
      bottom = std::max(bottom, o / kScreenWidth + kBallHeight);
    }
    EXPECT_LE(std::abs(static_cast<int>(left) - static_cast<int>(kScreenWidth - right)), 1)
        << c.word;
    // The subtractions are unsigned, so the results become int before they are compared; otherwise
    // a word placed too high would look like one with enormous room above it.
    EXPECT_LE(std::abs(static_cast<int>(top - kMiddleTop) -
                       static_cast<int>(kMiddleTop + kMiddleRows - bottom)),
              1)
        << c.word;
    // At full size every ball shows at its place.
    const std::vector<uint8_t> frame = rgb_at(built, 2);
    // Looks at the middle of each ball, 14 pixels in from its left and top edges. The corners are
    // background and would be black even when the ball is there.
    for (size_t i = 0; i < c.balls; ++i) {
      const uint32_t o = built.positions[i].get();
      EXPECT_NE(
          shown_at(frame, o % kScreenWidth + kBallWidth / 2, o / kScreenWidth + kBallHeight / 2),
          "#000000")
          << c.word << ": ball " << i;
    }
    // info gives the positions to paste in the word's place: the same block.
    const CommandResult info = retrace("info " + path("src"));
    ASSERT_EQ(info.status, 0) << info.err;
    const std::string said = "word \"" + std::string(c.word) + "\" lays them out as: ";
    const size_t at = info.out.find(said);
    ASSERT_NE(at, std::string::npos) << info.out;
    // Takes the rest of that line of output, from the end of the announcement to the line end, as
    // manifest text. Pasting it in place of the word tests that what info prints can be used as it
    // stands.
    const std::string positions =
        info.out.substr(at + said.size(), info.out.find('\n', at) - at - said.size());
    edit_manifest("word = \"" + std::string(c.word) + "\"", positions);
    IntroData by_hand;
    ASSERT_EQ(build(by_hand).status, 0) << positions;
    EXPECT_EQ(block_bytes(by_hand), block_bytes(built)) << c.word;
  }
}

TEST_F(BadSource, FilesAsEditorsWriteThemBuildWithALineSayingWhat) {
  const struct {
    const char* name;
    const char* text;    // scroll.txt
    const char* says;    // one line of the output
    size_t text_length;  // in the block
  } cases[] = {
      {"byte order mark", "\xEF\xBB\xBFHello",
       "scroll.txt: note: starts with a UTF-8 byte order mark (bytes EF BB BF, written by some"
       " editors), which was dropped",
       5},
      {"empty text", "", "scroll.txt: warning: empty: the scroller scrolls nothing", 0},
      {"a name the block leaves out", "Hi",
       "intro.toml: note: name \"Glimmerwork\" is the sources' alone: a block does not carry it"
       " (export from the sources to keep it",
       2},
  };
  // The text file is replaced as a whole each time, so src need not be copied again between cases.
  // Only the line in question is searched for, as others such as the note about the name may
  // appear too.
  for (const auto& c : cases) {
    spit(path("src/scroll.txt"), c.text);
    IntroData built;
    const CommandResult r = build(built);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    // With the three bytes of the mark dropped, \"Hello\" counts 5. An empty file is accepted with
    // a warning and gives a length of 0.
    EXPECT_EQ(text_length(built), c.text_length) << c.name;
  }
  // Sources given to unpack, which makes sources of a block.
  for (const std::string& sources : {path("src"), path("src/intro.toml")}) {
    // Both ways of naming sources, the folder and the manifest in it, must be recognised and
    // refused before the output folder is made.
    const CommandResult r = retrace("unpack " + sources + " -o " + path("unpacked"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(sources + ": these are sources already"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("unpacked")));
  }
}

TEST_F(BadSource, TheMessageIsWrittenAsTheTextScreenShowsIt) {
  edit_manifest("Glimmerwork Coded By Ostrel.  Zephyrantillion Rule The World!",
                "Caf\u00E9 d\u00E9j\u00E0 vu");
  // The manifest is UTF-8, where each accented letter takes two bytes, while the block takes one
  // byte for each. The 12 characters therefore become 12 bytes with the '$' after them, 13 in all.
  const CommandResult r = retrace("build " + path("src/intro.toml") + " -o " + path("out/b"));
  ASSERT_EQ(r.status, 0) << r.err;
  IntroData b;
  std::string error;
  ASSERT_TRUE(load_block(path("out/b"), b, error)) << error;
  // Code page 437: e acute is 0x82, a grave 0x85.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.message), 13), "Caf\x82 d\x82j\x85 vu$");
  // The way back: the stored bytes are turned into UTF-8 again for a terminal, and below for the
  // unpacked manifest, without losing the accents.
  EXPECT_EQ(message_for_terminal(b.message), "Caf\u00E9 d\u00E9j\u00E0 vu");
  // Unpacked, it reads as written.
  ASSERT_EQ(retrace("unpack " + path("out/b") + " -o " + path("again")).status, 0);
  EXPECT_NE(slurp(path("again/intro.toml")).find("message = \"Caf\u00E9 d\u00E9j\u00E0 vu\"\n"),
            std::string::npos);
}

TEST_F(BadSource, WarningsDoNotStopTheBuild) {
  // Unloaded colours on a banner and a ball, a control character in the
  // text, and a picture whose palette no longer starts with black.
  write_png("title.png", kTitleWidth, kTitleHeight, 120);
  // The line end at the end of the file belongs to the text and is kept. It is byte 5, which the
  // warning names, and it makes the length 6.
  spit(path("src/scroll.txt"), "Hello\n");
  renumber("picture.png", 244);  // entry 12, the text colour, comes first
  const CommandResult r = retrace("build " + path("src/intro.toml") + " -o " + path("out/b"));
  ASSERT_EQ(r.status, 0) << r.err;
  // The banner has 187 * 14 = 2618 pixels, all of index 120, so one is named and 2617 more are
  // counted. One warning stands for all of them.
  EXPECT_NE(
      r.err.find(
          "title.png: warning: title banner pixel (0, 0) is 120 (and 2617 more), at or above 112"),
      std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("scroll.txt: warning: byte 5 is 0x0A"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("picture.png: warning: palette entry 0 is #fff38a, not black: after the "
                       "wipe the whole screen shows that colour until the picture is revealed"),
            std::string::npos)
      << r.err;
  IntroData b;
  std::string error;
  ASSERT_TRUE(load_block(path("out/b"), b, error)) << error;
  // A warning changes nothing in the block: the index stays 120 although the opening loads no such
  // colour.
  EXPECT_EQ(b.title_banner[100], 120);
  EXPECT_EQ(text_length(b), 6u);
}

TEST_F(Build, UnpackIntoAFolderThatHoldsFilesNeedsForceAndReplacesOnlyItsOwn) {
  // A folder someone handed over: a file of theirs, a link where unpack
  // writes scroll.txt (to a private file), and an old intro.toml of 0600.
  fs::create_directory(path("shared"));
  spit(path("shared/notes.txt"), "mine");
  spit(path("private"), "secret");
  fs::permissions(path("private"), fs::perms::owner_read | fs::perms::owner_write);
  // If unpack wrote through this link it would overwrite the private file. The link itself has to
  // be replaced, which the tests of content, permissions and file type after --force confirm
  // together.
  fs::create_symlink(path("private"), path("shared/scroll.txt"));
  spit(path("shared/intro.toml"), "old");
  fs::permissions(path("shared/intro.toml"), fs::perms::owner_read | fs::perms::owner_write);
  const std::string unpack =
      std::string("unpack ") + RETRACE_STORED_BLOCK + " -o " + path("shared");
  // Without --force the command must refuse before it writes, so the old manifest still holds its
  // text afterwards.
  CommandResult r = retrace(unpack);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("already holds files"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(path("shared/intro.toml")), "old");

  r = retrace(unpack + " --force");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(path("private")), "secret");
  EXPECT_EQ(fs::status(path("private")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::is_symlink(path("shared/scroll.txt")));
  EXPECT_EQ(slurp(path("shared/scroll.txt")), slurp(fs::path(RETRACE_CONTENT_DIR) / "scroll.txt"));
  EXPECT_EQ(slurp(path("shared/notes.txt")), "mine");
  // The replaced file keeps its owner-only permissions, so --force does not open it to other
  // users.
  EXPECT_EQ(fs::status(path("shared/intro.toml")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // Eight entries: the manifest, the scroll text, the opening palette, the four images, and the
  // notes that were there before. The private file lies outside the folder, so it is not counted.
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(path("shared"))) entries += e.exists();
  EXPECT_EQ(entries, 8u) << "temporaries or backups left";
  r = retrace("build " + path("shared/intro.toml") + " -o " + path("again.block"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(path("again.block")), slurp(RETRACE_STORED_BLOCK));
}

TEST_F(Build, ADosNameDosCannotKeepWarnsAndFontHelpSaysNoBlock) {
  const std::string block = RETRACE_STORED_BLOCK;
  // The first name has ten characters before the dot where DOS keeps eight, and the second has no
  // .EXE ending. Both exports still succeed with a warning. The last name fits, and an empty
  // `says` asks for an empty stderr, which a plain search for \"\" could not test.
  const struct {
    std::string args;
    int status;
    std::string says;  // in stderr; "" for nothing there
  } cases[] = {
      {"export --dos " + block + " -o " + path("longername.exe"), 0,
       "longername.exe: warning: the name is not a DOS 8.3 name"},
      {"export --dos " + block + " -o " + path("intro"), 0,
       "intro: warning: the name does not end in .EXE"},
      {"export --dos " + block + " -o " + path("INTRO.EXE"), 0, ""},
  };
  for (const auto& c : cases) {
    const CommandResult r = retrace(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    if (c.says.empty()) {
      EXPECT_EQ(r.err, "") << c.args;
    } else {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    }
  }
  // font takes no BLOCK, so its help says nothing of one.
  const CommandResult help = retrace("font --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.find("BLOCK"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Exit status"), std::string::npos) << help.out;
}

TEST_F(Build, UnpackRefusesBadBlocksAndLeavesNoFolder) {
  std::vector<uint8_t> bytes = block_bytes(*make_test_block());
  // The byte is set at its offset in the serialised block, because the value is one that the check
  // rejects: 199 is above the last allowed row, 192.
  bytes[offsetof(IntroData, scroll_row)] = 199;
  std::string error;
  ASSERT_TRUE(save_user_file(path("bad.block"), bytes, error));
  CommandResult r = retrace("unpack " + path("bad.block") + " -o " + path("sources"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("scroll_row"), std::string::npos) << r.err;
  // The block is checked before the folder is made, so a refusal leaves nothing to clean up.
  EXPECT_FALSE(fs::exists(path("sources")));
  // The folder itself may be created by unpack, but not the ones above it.
  r = retrace(std::string("unpack ") + RETRACE_STORED_BLOCK + " -o " + path("no/such/dir"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("parent folder does not exist"), std::string::npos) << r.err;
  // A folder it cannot write into: nothing is left in it.
  fs::create_directory(path("locked"));
  // A folder under a name unpack needs makes it fail even for a user who may write anywhere, which
  // taking away permissions would not do.
  fs::create_directory(path("locked/picture.png"));  // a folder where a file must go
  // --force is needed to get past the refusal of a folder that already holds something, so that
  // the clash over picture.png is what gets reported.
  r = retrace(std::string("unpack --force ") + RETRACE_STORED_BLOCK + " -o " + path("locked"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("picture.png: is a folder"), std::string::npos) << r.err;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(path("locked"))) left.push_back(e.path().filename());
  // The other sources must not be there either: when one cannot be written, the folder ends up
  // with just what it held before.
  EXPECT_EQ(left, std::vector<std::string>{"picture.png"});
}

}  // namespace
}  // namespace retrace::testing
