#pragma once
// The first step of a build: the manifest's keys read into plain values.
// The files it names are loaded next, then the block is laid out
// (manifest.cpp).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/block_limits.h"
#include "formats/manifest.h"
#include "formats/png_io.h"
#include "platform/retrace_clock.h"

namespace retrace {

// Palettes and text files are small; anything larger is a mistake.
inline constexpr size_t kMaxTextFile = 1u << 20;

// What no manifest needs is refused before it is parsed: more bytes than
// this (unpack's largest, with every [raw] field, is about 15 KB; an
// inline text of 4,095 escaped bytes adds 25 KB), and keys of more parts
// than this, dotted (a.b.c = 1) or in a header ([a.b.c]): the manifest's
// own keys have two at most, and the TOML library follows each part
// with a deeper call.
inline constexpr size_t kMaxManifestSize = 256 * 1024;
inline constexpr size_t kMaxKeyParts = 8;
// The latest retrace music.start may name: about four hours in.
inline constexpr int64_t kMaxMusicStart = 1000000;

// [release]: a line of text (group, party, date, a credit) is at most this
// many bytes, and a list (credits, greetings) at most this many lines; more
// is no longer an info file.
inline constexpr size_t kMaxReleaseLine = 200;
inline constexpr size_t kMaxReleaseLines = 60;
// The latest retrace release.screenshot_at may name: an hour in, as far as
// --from goes.
inline constexpr int64_t kMaxShotRetrace = (3600 * kRetraceMilliHz + 500) / 1000;

// A manifest is read only if it is a regular file, as its sources are: a
// FIFO (an archive may hold one) would wait for ever, a device is no manifest.
inline constexpr const char* kManifestRule = "a manifest must be a regular file";

// What a manifest says, each value within its own limits. A value that is
// missing or wrong has been reported and keeps its default here; the build
// then stops before laying out the block. The `*_at` strings say where a
// value checked again after loading was written ("intro.toml:12: ").
struct Manifest {
  std::string path;
  std::string folder;  // the manifest's: every file it names is inside
  // The intro's name (UTF-8), for the titles of exported players; none when not given.
  std::optional<std::string> name;
  std::vector<uint8_t> message;  // without the "$", in code page 437

  // Files as named, paths inside `folder`; none when missing or wrong.
  std::optional<std::string> palette, title, credit, balls, picture, text_file;
  // scroller.text as written, when the text is given inline.
  std::optional<std::string> text;
  std::string text_at;

  uint8_t turns_left = 0;
  uint16_t ball_frame = kDefaultBallFrame;
  uint8_t ball_direction = kDefaultDirection;
  std::vector<uint16_t> positions;  // screen offsets of the balls
  std::string word;                 // what they spell, when opening.word laid them out
  uint8_t text_colour = 0;
  // scroller.colour written as "#rrggbb": found in the picture palette once it is loaded.
  std::optional<Rgb8> text_rgb;
  std::string text_colour_at;
  uint8_t scroll_row = 0;
  uint16_t scroll_speed = 0;

  // [music]: the module, and when it starts ("opening" when not given).
  std::optional<std::string> music_file;
  std::string music_start = "opening";

  // [release], when the manifest has one.
  std::optional<ReleaseInfo> release;

  // [raw]: what a build otherwise fills in by itself. Empty bytes mean the fill.
  struct Raw {
    std::vector<uint8_t> reserved, message_tail, strip_area, glyph_font_area, positions_tail,
        text_tail;
    uint16_t text_index = kDefaultTextIndex;
    uint16_t step_counter = kDefaultStepCounter;
    std::string message_tail_at, positions_tail_at, text_tail_at, text_index_at;
  } raw;
};

// Reads the manifest at `path`, adding a line to `errors` for each problem.
// False when it cannot be read at all (no file, not TOML, unknown keys):
// then nothing else is looked at.
bool read_manifest(const std::string& path, Manifest& manifest, std::vector<std::string>& errors);

// The path of every file the manifest names, in the order they are read.
std::vector<std::string> source_paths(const Manifest& manifest);

}  // namespace retrace
