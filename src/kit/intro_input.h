#pragma once
// What a command's BLOCK argument names. Sources (a folder holding
// intro.toml, or a name ending in ".toml") are built in memory with exactly
// the checks and messages of `retrace build`; anything else is a block file.
#include <optional>
#include <string>
#include <vector>

#include "core/intro_data.h"
#include "formats/manifest.h"
#include "host/files.h"

namespace retrace {

// True when `arg` names sources: a folder, or a name ending in ".toml".
bool names_sources(const std::string& arg);

// The manifest that sources are read from: the folder's intro.toml, or
// `arg` itself. False, with one line, for a folder that holds none.
bool manifest_of(const std::string& arg, std::string& manifest, std::string& error);

// Builds a block from a manifest as `retrace build` does. A file that is
// plainly not TOML (NUL bytes, or a block's exact size) is refused as the
// block it looks like, before any TOML error about it.
bool build_sources(const std::string& manifest, IntroData& block, std::vector<std::string>& errors,
                   std::vector<std::string>& warnings, BuildFacts* facts = nullptr);

// What the argument turned out to be.
struct IntroInput {
  std::string manifest;                // empty for a block file
  std::string name;                    // the sources' name, when the manifest gives one
  std::vector<std::string> sources;    // the files the manifest names
  std::optional<MusicSource> music;    // the sources' [music], read and found playable
  std::string word;                    // opening.word, when the balls spell one
  std::optional<ReleaseInfo> release;  // the sources' [release]
  std::vector<std::string> warnings;   // the build's warnings and notes, as printed
};

// Loads the block `arg` names, or builds it from the sources it names. Each
// problem, and each warning of a build, is printed on stderr, one line each
// after `command`'s name; false when there is no block.
bool load_intro_or_report(const std::string& command, const std::string& arg, IntroData& block,
                          IntroInput* input = nullptr);

// Every file the intro was read from (the block file, or the manifest and
// its sources), so that no output replaces one of them.
void add_inputs(const std::string& arg, const IntroInput& input, InputFiles& inputs);

}  // namespace retrace
