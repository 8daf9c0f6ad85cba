#pragma once
// The two info files of a release, as the archives and parties where intros
// are shown expect them: FILE_ID.DIZ (at most 10 lines of 45 columns) and
// NAME.nfo (at most 80 columns), both code page 437 with DOS line ends.
// They say what [release] gives and what the kit knows; nothing else.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/manifest.h"
#include "kit/timeline.h"

namespace retrace {

inline constexpr size_t kDizColumns = 45;
inline constexpr size_t kDizLines = 10;
inline constexpr size_t kNfoColumns = 80;

// A file of the release, as the info files list it.
struct ReleaseEntry {
  std::string name;
  uint64_t size = 0;
  std::string what;      // "the Linux player", "a screenshot, 320 x 200"
  std::string needs;     // what plays it, "" for a file anything opens
  std::string platform;  // the same in a few words, for FILE_ID.DIZ
};

struct ReleaseFacts {
  std::string name;                 // the intro's name (UTF-8)
  std::optional<ReleaseInfo> info;  // the sources' [release]
  Timeline timeline;                // of a run without keys
  bool music = false;               // the players carry the sources' music
  std::vector<ReleaseEntry> files;  // the other files, in the zip's order
  // When the intro flashes and goes out anyway: the warning the page shows
  // too (photosensitivity_warning), first in the .nfo.
  std::string flash_warning;
};

struct InfoFiles {
  std::vector<uint8_t> diz, nfo;
  size_t replaced = 0;  // characters code page 437 lacks, written as '?'
};

InfoFiles make_info_files(const ReleaseFacts& facts);

// The intro's name as the release's file names take it: lower-case letters
// and digits, runs of anything else one '-'; "intro" when nothing is left,
// and a name DOS and Windows keep for a device ("con", "lpt1") gets
// "-intro" after it.
std::string release_name(const std::string& name);
// The DOS player's name: the first eight characters of that, then ".exe".
std::string dos_file_name(const std::string& release_name);

// `text` (bytes of one column each) broken at spaces into lines of at most
// `width`; a word longer than that is cut.
std::vector<std::string> wrap_text(const std::string& text, size_t width);

}  // namespace retrace
