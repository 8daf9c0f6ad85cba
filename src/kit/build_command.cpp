// retrace build: a block from its sources; retrace unpack: the sources back.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/block_check.h"
#include "formats/manifest.h"
#include "host/files.h"
#include "kit/commands.h"
#include "kit/intro_input.h"

namespace retrace {

namespace {

const char* const kBuild = "retrace build";
const char* const kUnpack = "retrace unpack";

int build(const std::string& sources, const std::string& output) {
  auto block = std::make_unique<IntroData>();
  std::vector<std::string> errors, warnings;
  std::string manifest, error;
  if (!manifest_of(sources, manifest, error)) {
    report(kBuild, error);
    return kExitFailed;
  }
  const bool ok = build_sources(manifest, *block, errors, warnings);
  for (const std::string& w : warnings) report(kBuild, w);
  if (!ok) {
    for (const std::string& e : errors) report(kBuild, e);
    return kExitFailed;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(block.get());
  if (!save_file(output, std::vector<uint8_t>(p, p + sizeof(IntroData)), error)) {
    report(kBuild, error);
    return kExitFailed;
  }
  report(kBuild, output + ": " + block_summary(*block));
  return kExitOk;
}

int unpack(const std::string& block_path, const std::string& dir) {
  auto block = std::make_unique<IntroData>();
  if (!load_block_or_report(kUnpack, block_path, *block)) return kExitFailed;
  std::vector<SourceFile> files;
  std::string error;
  if (!unpack_sources(*block, files, error)) {
    report(kUnpack, block_path + ": " + error);
    return kExitFailed;
  }
  // One level of folder is made if missing, and removed again on failure.
  bool made_dir = false;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      report(kUnpack, dir + ": is not a folder");
      return kExitFailed;
    }
  } else if (::mkdir(dir.c_str(), 0777) == 0) {
    made_dir = true;
  } else {
    const int err = errno;
    report(kUnpack, dir + ": cannot make the folder: " +
                        (err == ENOENT ? "its parent folder does not exist" : std::strerror(err)));
    return kExitFailed;
  }
  // Every file goes to a temporary first; only when all are written are they
  // renamed into place, so a failure leaves the folder as it was.
  std::vector<std::unique_ptr<OutputFile>> outputs;
  bool ok = true;
  for (const SourceFile& f : files) {
    outputs.push_back(std::make_unique<OutputFile>());
    if (!outputs.back()->open(dir + "/" + f.name, error) ||
        !outputs.back()->write(f.bytes.data(), f.bytes.size(), error)) {
      ok = false;
      break;
    }
  }
  for (size_t i = 0; ok && i < outputs.size(); ++i) ok = outputs[i]->commit(error);
  if (!ok) {
    outputs.clear();
    if (made_dir) ::rmdir(dir.c_str());
    report(kUnpack, error);
    return kExitFailed;
  }
  report(kUnpack, dir + ": wrote " + std::to_string(files.size()) +
                      " files; rebuild with: retrace build " + dir + "/" + kManifestName +
                      " -o BLOCK");
  return kExitOk;
}

}  // namespace

void add_build_command(CLI::App& app, int& status) {
  auto* cmd = app.add_subcommand("build",
                                 "Make an intro block from a TOML manifest and the files it names");
  auto manifest = std::make_shared<std::string>();
  auto output = std::make_shared<std::string>();
  cmd->add_option("MANIFEST", *manifest, "the manifest (intro.toml), or the folder holding it")
      ->required();
  cmd->add_option("-o,--output", *output, "the block file to write (81,028 bytes)")->required();
  cmd->footer(
      "Checks every input before writing anything; warnings and notes go to stderr and do not\n"
      "stop the build. The block is written to a temporary file beside the output and renamed.\n"
      "Banners and balls hold indices into opening.pal; one whose own PNG palette an image\n"
      "tool renumbered is read by its colours instead (a note says so), and a colour that\n"
      "opening.pal lacks, or holds twice, is an error naming the pixel. In the balls, colour\n"
      "0 is transparent (PNG transparency marks it). scroller.colour is an index or\n"
      "\"#rrggbb\", found in the picture's palette. The message is UTF-8, encoded to code\n"
      "page 437 as the text screen shows it (\"\\u0007\" for a control byte); the scroll\n"
      "text is ASCII.\n"
      "Every command that takes a BLOCK also takes these sources and builds them in memory\n"
      "the same way; a block given here is refused, as it needs no build.");
  cmd->callback([manifest, output, &status] { status = build(*manifest, *output); });
}

void add_unpack_command(CLI::App& app, int& status) {
  auto* cmd =
      app.add_subcommand("unpack", "Write the sources of a block: intro.toml, PNGs, palette, text");
  auto block = std::make_shared<std::string>();
  auto dir = std::make_shared<std::string>();
  cmd->add_option("BLOCK", *block, "the intro block")->required();
  cmd->add_option("-o,--output", *dir, "the folder for the sources (made if missing)")->required();
  cmd->footer(
      "Building the written intro.toml gives back the same block, byte for byte. The text\n"
      "colour is written as \"#rrggbb\" where the picture's palette holds it once, the\n"
      "balls with colour 0 marked transparent, and the message in code page 437's\n"
      "characters (controls as \\u00XX escapes), so image and text editors keep them.");
  cmd->callback([block, dir, &status] { status = unpack(*block, *dir); });
}

}  // namespace retrace
