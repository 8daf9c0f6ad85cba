/*
 * Turns a command's argument into an intro block in memory. The argument's form alone picks the
 * path: load_intro_or_report asks names_sources, then either loads a block or goes through
 * manifest_of and build_sources. Those helpers hand their messages back as strings, and
 * load_intro_or_report prints them. The IntroInput it fills after a build is what add_inputs later
 * reads to tell sources from a block.
 */
#include "kit/intro_input.h"

#include <sys/stat.h>

#include <cstring>

#include "formats/block_file.h"
#include "formats/manifest.h"
#include "formats/manifest_read.h"
#include "host/files.h"
#include "kit/commands.h"

namespace retrace {

namespace {

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ends_with(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  // The size test comes first because s.size() - n is unsigned and would wrap for a short name.
  // The match is case-sensitive, so "a.TOML" goes down the block path.
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A block or another binary file: no TOML text holds a NUL byte.
bool looks_binary(const std::vector<uint8_t>& bytes) {
  // The exact size counts as binary even without a NUL byte. An empty file does not, so the build
  // gets to report it.
  return bytes.size() == kIntroDataSize ||
         (!bytes.empty() && std::memchr(bytes.data(), 0, bytes.size()) != nullptr);
}

void print(const std::string& command, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) report(command, l);
}

}  // namespace

bool names_sources(const std::string& arg) { return is_folder(arg) || ends_with(arg, ".toml"); }

bool manifest_of(const std::string& arg, std::string& manifest, std::string& error) {
  // The folder test wins over the name: a folder called "a.toml" is searched for its manifest.
  // Anything else passes through without a check that it exists.
  if (!is_folder(arg)) {
    manifest = arg;
    return true;
  }
  // Both "demo" and "demo/" give "demo/intro.toml".
  manifest = arg + (ends_with(arg, "/") ? "" : "/") + kManifestName;
  struct stat st {};
  if (::stat(manifest.c_str(), &st) == 0) return true;
  error = shown_path(arg) + ": is a folder with no " + kManifestName +
          " in it (sources are a folder holding " + kManifestName + ", or a manifest named *.toml)";
  return false;
}

bool build_sources(const std::string& manifest, IntroData& block, std::vector<std::string>& errors,
                   std::vector<std::string>& warnings, BuildFacts* facts) {
  errors.clear();
  warnings.clear();
  std::vector<uint8_t> bytes;
  std::string error;
  // Unreadable files are left to the build, which says why.
  if (read_regular_file(manifest, kManifestRule, kMaxTextFile, bytes, error) &&
      looks_binary(bytes)) {
    const ShownName shown = shown_path(manifest);
    errors.push_back(shown +
                     ": looks like an intro block, not a TOML manifest: use the block as it is "
                     "(retrace play " +
                     shown + "), or write its sources with retrace unpack " + shown + " -o DIR");
    return false;
  }
  return build_from_manifest(manifest, block, errors, warnings, facts);
}

bool load_intro_or_report(const std::string& command, const std::string& arg, IntroData& block,
                          IntroInput* input) {
  if (!names_sources(arg)) {
    std::string error;
    if (load_block(arg, block, error)) return true;
    // Text of the wrong size is most likely a manifest under another name.
    std::vector<uint8_t> bytes;
    // This second read only decides whether to add the hint. Its own error is dropped so that
    // load_block's message stays the one reported.
    std::string ignored;
    if (read_file(arg, kIntroDataSize + 1, bytes, ignored) && !bytes.empty() &&
        bytes.size() != kIntroDataSize && !looks_binary(bytes)) {
      error += "; it looks like text: sources are given as a folder holding " +
               std::string(kManifestName) + " or a name ending in .toml";
    }
    report(command, error);
    return false;
  }
  std::string manifest, error;
  if (!manifest_of(arg, manifest, error)) {
    report(command, error);
    return false;
  }
  std::vector<std::string> errors, warnings;
  BuildFacts facts;
  const bool ok = build_sources(manifest, block, errors, warnings, &facts);
  // Warnings are printed before the result is tested, so a failed build shows them too, ahead of
  // its errors.
  print(command, warnings);
  print(command, errors);
  if (!ok) return false;
  // Filled only after a successful build. The block path never touches it, so a caller's fresh
  // IntroInput keeps its empty manifest.
  if (input != nullptr) {
    input->manifest = manifest;
    input->name = facts.name;
    input->sources = facts.sources;
    input->music = std::move(facts.music);
    input->word = facts.word;
    input->release = std::move(facts.release);
    input->warnings = warnings;
  }
  return true;
}

void add_inputs(const std::string& arg, const IntroInput& input, InputFiles& inputs) {
  // An empty manifest means a block file was loaded, so the argument itself is the one input.
  if (input.manifest.empty()) {
    inputs.add(arg);
    return;
  }
  inputs.add(input.manifest);
  for (const std::string& source : input.sources) inputs.add(source);
}

}  // namespace retrace
