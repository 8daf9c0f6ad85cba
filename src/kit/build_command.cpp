// retrace build: a block from its sources; retrace unpack: the sources back.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats/block_check.h"
#include "formats/manifest.h"
#include "host/files.h"
#include "host/paths.h"
#include "host/scoped_signals.h"
#include "kit/commands.h"
#include "kit/outcome.h"

namespace retrace {

namespace {

int build(const std::string& manifest, const std::string& output) {
  const char* command = "retrace build";
  StopSignals stop;
  std::string error;
  InputFiles inputs;
  inputs.add(manifest);
  if (!inputs.check_output(output, error)) return failed(command, error);
  auto block = std::make_unique<IntroData>();
  std::vector<std::string> errors, warnings, sources;
  const bool ok = build_from_manifest(manifest, *block, errors, warnings, &sources);
  for (const std::string& w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
  if (stop_asked()) return stopped(command);
  if (!ok) {
    for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    return kExitFailed;
  }
  for (const std::string& source : sources) inputs.add(source);
  const auto* p = reinterpret_cast<const uint8_t*>(block.get());
  if (!inputs.check_output(output, error) ||
      !save_user_file(output, std::vector<uint8_t>(p, p + sizeof(IntroData)), error))
    return failed(command, error);
  std::fprintf(stderr, "%s: %s\n", output == "-" ? "standard output" : shown_path(output).c_str(),
               block_summary(*block).c_str());
  return kExitOk;
}

// The seven files go in together (FolderFiles): all new, or the folder as it was.
int unpack(const std::string& block_path, const std::string& dir, bool force) {
  const char* command = "retrace unpack";
  StopSignals stop;
  if (dir == "-") {
    std::fprintf(stderr, "%s: -o -: unpack writes a folder of files, not one stream\n", command);
    return kExitUsage;
  }
  auto block = std::make_unique<IntroData>();
  if (!load_block_or_report(block_path, *block)) return kExitFailed;
  std::vector<SourceFile> files;
  std::string error;
  if (!unpack_sources(*block, files, error))
    return failed(command, shown_path(block_path) + ": " + error);
  // One level of folder is made if missing, and removed again on failure.
  Folder folder;
  if (!folder.open(dir, true, error)) return failed(command, error);
  folder.inputs.add(block_path);
  if (!folder.made() && !force && !folder.is_empty()) {
    std::string names;
    for (const SourceFile& f : files) names += (names.empty() ? "" : ", ") + f.name;
    return failed(command, shown_path(dir) +
                               ": the folder already holds files; unpack into a new or empty "
                               "folder, or give --force to replace " +
                               names + " there (and nothing else)");
  }
  bool ok;
  {
    FolderFiles out(folder, force ? AtLink::kReplace : AtLink::kRefuse);
    ok = true;
    for (const SourceFile& f : files) {
      if (stop_asked() || !out.add(f.name, f.bytes, error)) {
        ok = false;
        break;
      }
    }
    ok = ok && out.commit(error);
  }
  if (!ok) {
    folder.remove_if_made();
    return failed(command, error);
  }
  std::fprintf(stderr, "%s: wrote %zu files; rebuild with: retrace build %s -o BLOCK\n",
               shown_path(dir).c_str(), files.size(),
               shown_path(join_path(dir, kManifestName)).c_str());
  return kExitOk;
}

}  // namespace

void add_build_command(CLI::App& app, int& status) {
  auto* cmd = app.add_subcommand("build",
                                 "Make an intro block from a TOML manifest and the files it names");
  auto manifest = std::make_shared<std::string>();
  auto output = std::make_shared<std::string>();
  cmd->add_option("MANIFEST", *manifest, "the manifest (intro.toml)")->required();
  cmd->add_option("-o,--output", *output,
                  "the block file to write (81,028 bytes); - for standard output")
      ->required();
  cmd->footer(
      "Checks every input before writing anything; warnings go to stderr and do not stop the\n"
      "build. The block is written to a temporary file beside the output and renamed; an\n"
      "output that is one of the inputs is refused.");
  cmd->callback([manifest, output, &status] { status = build(*manifest, *output); });
}

void add_unpack_command(CLI::App& app, int& status) {
  auto* cmd =
      app.add_subcommand("unpack", "Write the sources of a block: intro.toml, PNGs, palette, text");
  auto block = std::make_shared<std::string>();
  auto dir = std::make_shared<std::string>();
  auto force = std::make_shared<bool>(false);
  cmd->add_option("BLOCK", *block, "the intro block")->required();
  cmd->add_option("-o,--output", *dir, "the folder for the sources (made if missing)")->required();
  cmd->add_flag("--force", *force,
                "unpack into a folder that holds files: replace the seven files unpack writes "
                "(links there included, never followed), and nothing else");
  cmd->footer(
      "Building the written intro.toml gives back the same block, byte for byte. The folder\n"
      "must be new or empty unless --force is given. The files are replaced together: if any\n"
      "cannot be written, the folder is left as it was.");
  cmd->callback([block, dir, force, &status] { status = unpack(*block, *dir, *force); });
}

}  // namespace retrace
