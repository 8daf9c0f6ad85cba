#pragma once
// Intro sources: a TOML manifest plus the ordinary files it names (indexed
// PNGs, a JASC-PAL palette, a text file), and the block they make. The
// schema is described in the README ("Making your own intro").
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/intro_data.h"

namespace retrace {

// Reads the manifest and every file it names and checks all of it. Each
// problem is one line naming the file, the key or pixel, the value and the
// limit. Returns true (and fills `block`, which then passes check_block)
// when `errors` is empty; warnings (and notes) never stop a build. `facts`,
// when given, gets what else the build learnt.
// [music]: a module that plays beside the block (which has no room for
// it), and when it starts.
struct MusicSource {
  std::string path;            // the module file
  std::vector<uint8_t> bytes;  // as read, and found playable (music/music.h)
  // "opening" (with the first retrace), "wipe", "reveal", "scroller", or a
  // retrace number as `trace` counts them.
  std::string start = "opening";
};
// [release]: what a release's info files say beyond what the kit knows.
// A field not given is left out of them, never made up.
struct ReleaseInfo {
  std::optional<std::string> group, date, party;  // UTF-8, as written
  std::vector<std::string> credits;               // one line each
  std::vector<std::string> greetings;             // one name or line each
  // The players the release holds, from "linux", "windows", "dos", "web"
  // (lower case, in that order); all four when not given.
  std::vector<std::string> platforms;
  // The full-size screenshot's moment, as --from takes it.
  std::optional<std::string> screenshot_at;
};
struct BuildFacts {
  std::string name;                    // the intro's name, "" when the manifest gives none
  std::vector<std::string> sources;    // the path of every file the manifest names
  std::optional<MusicSource> music;    // when the manifest has [music]
  std::string word;                    // opening.word, "" when positions are given
  std::optional<ReleaseInfo> release;  // when the manifest has [release]
};
bool build_from_manifest(const std::string& manifest_path, IntroData& block,
                         std::vector<std::string>& errors, std::vector<std::string>& warnings,
                         BuildFacts* facts = nullptr);

struct SourceFile {
  std::string name;  // a plain file name, no folder
  std::vector<uint8_t> bytes;
};

// The manifest name that unpack writes and that names the other files.
inline constexpr const char* kManifestName = "intro.toml";

// The sources of a valid block: intro.toml first, then the files it names.
// Building them gives the block back byte for byte; bytes the player never
// reads go to an optional [raw] section only where they differ from what a
// build puts there by default.
bool unpack_sources(const IntroData& block, std::vector<SourceFile>& files, std::string& error);

}  // namespace retrace
