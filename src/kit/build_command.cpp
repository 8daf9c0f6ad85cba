// retrace build: a block from its sources; retrace unpack: the sources back.
#include <sys/stat.h>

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
#include "kit/intro_input.h"
#include "kit/outcome.h"

namespace retrace {

namespace {

const char* const kBuild = "retrace build";
const char* const kUnpack = "retrace unpack";

// The output is written last, so a failure or a stop noticed before that leaves it untouched.
// Warnings are reported even when the build fails or is stopped.
int build(const std::string& sources, const std::string& output) {
  // Lives for the whole function, so a Ctrl+C during the build is noted and acted on at the check
  // after it, instead of killing the process midway.
  StopSignals stop;
  std::string manifest, error;
  if (!manifest_of(sources, manifest, error)) return failed(kBuild, error);
  InputFiles inputs;
  inputs.add(manifest);
  // Only the manifest is known as an input so far. This early check turns down an output that
  // names it before the build does its work.
  if (!inputs.check_output(output, error)) return failed(kBuild, error);
  auto block = std::make_unique<IntroData>();
  std::vector<std::string> errors, warnings;
  BuildFacts facts;
  const bool ok = build_sources(manifest, *block, errors, warnings, &facts);
  for (const std::string& w : warnings) report(kBuild, w);
  // Asked before ok is looked at, so a stopped build ends as stopped and its errors are not
  // printed.
  if (stop_asked()) return stopped(kBuild);
  if (!ok) {
    for (const std::string& e : errors) report(kBuild, e);
    return kExitFailed;
  }
  // The build has now told which files it used, so the output is checked a second time against
  // them too. With -o naming a picture the manifest refers to, the first check could not know of
  // the clash; without this one the save could replace a source.
  for (const std::string& source : facts.sources) inputs.add(source);
  // The block file is the struct's bytes as they lie in memory, so a change to the layout of
  // IntroData changes the file format.
  const auto* p = reinterpret_cast<const uint8_t*>(block.get());
  if (!inputs.check_output(output, error) ||
      !save_user_file(output, std::vector<uint8_t>(p, p + sizeof(IntroData)), error))
    return failed(kBuild, error);
  // What the block has no room for, in one note.
  const std::string music =
      facts.music ? "the music (" + shown_path(facts.music->path) + ")" : std::string();
  const char* const kMusicFrom = "play, trace, info and export take it from the sources";
  // A name together with music gives a single note covering both, music alone takes the second
  // form, and with neither there is no note.
  if (!facts.name.empty()) {
    report(kBuild, shown_path(manifest) + ": note: name \"" + facts.name +
                       "\" is the sources' alone: a block does not carry it (export from the"
                       " sources to keep it as the players' title)" +
                       (facts.music ? "; nor " + music + ": " + kMusicFrom : std::string()));
  } else if (facts.music) {
    report(kBuild, shown_path(manifest) + ": note: " + music +
                       " is the sources' alone: a block does not carry it (" + kMusicFrom + ")");
  }
  report(kBuild, (output == "-" ? std::string("standard output") : shown_path(output)) + ": " +
                     block_summary(*block));
  return kExitOk;
}

// The seven files go in together (FolderFiles): all new, or the folder as it was.
int unpack(const std::string& block_path, const std::string& dir, bool force) {
  const char* command = kUnpack;
  StopSignals stop;
  if (dir == "-") {
    report(command, "-o -: unpack writes a folder of files, not one stream");
    return kExitUsage;
  }
  std::string manifest, not_sources;
  struct stat st {};
  // All three tests must hold: the path names sources, a manifest is found for it, and that
  // manifest is a regular file. Otherwise the path goes on to load_block_or_report, and the text
  // in not_sources is not shown.
  if (names_sources(block_path) && manifest_of(block_path, manifest, not_sources) &&
      ::stat(manifest.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    return failed(command, shown_path(block_path) +
                               ": these are sources already (unpack turns a block into sources);"
                               " copy the folder, or build it first: retrace build " +
                               shown_path(block_path) + " -o BLOCK");
  }
  // Kept on the heap because a block is over 80 KB.
  auto block = std::make_unique<IntroData>();
  if (!load_block_or_report(kUnpack, block_path, *block)) return kExitFailed;
  std::vector<SourceFile> files;
  std::string error;
  // Done in memory before the folder is opened, so a block that cannot be unpacked does not cause
  // a folder to be made.
  if (!unpack_sources(*block, files, error))
    return failed(command, shown_path(block_path) + ": " + error);
  // One level of folder is made if missing, and removed again on failure.
  Folder folder;
  if (!folder.open(dir, true, error)) return failed(command, error);
  folder.inputs.add(block_path);
  // A folder made just now skips the test and --force waives it. Otherwise anything already in the
  // folder is enough to refuse, even under a name unpack would not write.
  if (!folder.made() && !force && !folder.is_empty()) {
    std::string names;
    // Joins the names as "a, b, c": the separator is left out only while names is still empty.
    for (const SourceFile& f : files) names += (names.empty() ? "" : ", ") + f.name;
    return failed(command, shown_path(dir) +
                               ": the folder already holds files; unpack into a new or empty "
                               "folder, or give --force to replace " +
                               names + " there (and nothing else)");
  }
  // The same flag picks the treatment of links: with --force a link at one of the names is
  // replaced, never followed.
  if (!write_files_together(folder, files, force ? AtLink::kReplace : AtLink::kRefuse, error))
    return failed(command, error);
  // For dir "out" the command shown names the manifest as "out/" plus its name; for "." join_path
  // gives the name alone.
  report(command, shown_path(dir) + ": wrote " + std::to_string(files.size()) +
                      " files; rebuild with: retrace build " +
                      shown_path(join_path(dir, kManifestName)) + " -o BLOCK");
  return kExitOk;
}

}  // namespace

// Only registers the subcommand; build runs from the callback once the command line has been
// parsed. status is held by reference, so the caller's variable must outlive the parse.
void add_build_command(CLI::App& app, int& status) {
  auto* cmd = app.add_subcommand("build",
                                 "Make an intro block from a TOML manifest and the files it names");
  // CLI11 fills these strings during parsing, after this function has returned. The callback's
  // copies of the shared pointers keep them alive until then, where plain locals would leave the
  // options with dangling references.
  auto manifest = std::make_shared<std::string>();
  auto output = std::make_shared<std::string>();
  cmd->add_option("MANIFEST", *manifest, "the manifest (intro.toml), or the folder holding it")
      ->required();
  cmd->add_option("-o,--output", *output,
                  "the block file to write (81,028 bytes); - for standard output")
      ->required();
  cmd->footer(
      "Checks every input before writing anything; warnings and notes go to stderr and do not\n"
      "stop the build. The block is written to a temporary file beside the output and renamed;\n"
      "an output that is one of the inputs is refused.\n"
      "Images may be PNGs of any kind. Banners and balls hold indices into opening.pal: an\n"
      "indexed image saved before an entry of opening.pal changed keeps its indices (the\n"
      "new colour shows), one an image tool renumbered is read by its colours, and any other\n"
      "(truecolour, RGBA, or in colours of its own) sets its range of entries (balls 1..62,\n"
      "title 66..95, credit 96..110); a note says which. Colours that do not fit are reduced\n"
      "with libimagequant. In the balls, colour 0 (or full transparency) is transparent.\n"
      "scroller.colour is an index or \"#rrggbb\", found in the picture's palette (or put\n"
      "there). The message is UTF-8, encoded to code\n"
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
  // Stays false when the flag is not given, so replacing files has to be asked for.
  auto force = std::make_shared<bool>(false);
  cmd->add_option("BLOCK", *block, "the intro block")->required();
  cmd->add_option("-o,--output", *dir, "the folder for the sources (made if missing)")->required();
  cmd->add_flag("--force", *force,
                "unpack into a folder that holds files: replace the seven files unpack writes "
                "(links there included, never followed), and nothing else");
  cmd->footer(
      "Building the written intro.toml gives back the same block, byte for byte. The text\n"
      "colour is written as \"#rrggbb\" where the picture's palette holds it once, the\n"
      "balls with colour 0 marked transparent, and the message in code page 437's\n"
      "characters (controls as \\u00XX escapes), so image and text editors keep them.\n"
      "The folder must be new or empty unless --force is given. The files are replaced\n"
      "together: if any cannot be written, the folder is left as it was.");
  // The pointers are followed inside the callback, after parsing; reading them here would pass on
  // values not yet filled in.
  cmd->callback([block, dir, force, &status] { status = unpack(*block, *dir, *force); });
}

}  // namespace retrace
