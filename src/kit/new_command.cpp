// retrace new: a folder with the sources of a starter intro, our own.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/manifest.h"
#include "host/files.h"
#include "host/paths.h"
#include "host/scoped_signals.h"
#include "kit/commands.h"
#include "kit/outcome.h"

#define RETRACE_STARTER_FILE(symbol, name) extern "C" const unsigned char symbol[], symbol##_end[];
#include "starter_files.inc"
#undef RETRACE_STARTER_FILE

namespace retrace {

namespace {

struct Embedded {
  const unsigned char *begin, *end;
  const char* name;
};

#define RETRACE_STARTER_FILE(symbol, name) {symbol, symbol##_end, name},
const Embedded kStarter[] = {
#include "starter_files.inc"
};
#undef RETRACE_STARTER_FILE

// The manifest's opening comment lines speak of our content/ folder; a
// new folder gets its own in their place, and keeps everything after them.
constexpr const char* kManifestHeader =
    "# A starter intro written by retrace new: our own \"Glimmerwork\", to make yours.\n"
    "# File names are relative to this file's folder; README.txt says what each holds.\n"
    "# Every key and its limits: the kit's README, \"Making your own intro\".\n";

// What a release's info files may say, to fill in and uncomment: ours
// does not say it, since a field given is printed as it stands.
constexpr const char* kReleaseExample =
    "\n"
    "# What retrace release puts in FILE_ID.DIZ and the .nfo beside what the kit knows;\n"
    "# every field is optional, and one not given is left out.\n"
    "# [release]\n"
    "# group = \"Your group\"\n"
    "# credits = [\"code: you\", \"music: a friend\"]\n"
    "# date = 2026-12-25\n"
    "# party = \"The party where it is shown\"\n"
    "# greetings = [\"everyone\"]\n"
    "# platforms = [\"linux\", \"windows\", \"dos\", \"web\"]  # the players in the zip\n"
    "# screenshot_at = \"scroller\"  # a moment as --from takes it\n";

std::string starter_manifest(const std::string& ours) {
  size_t rest = 0;
  while (rest < ours.size() && ours[rest] == '#') {
    const size_t nl = ours.find('\n', rest);
    if (nl == std::string::npos) return ours + kReleaseExample;
    rest = nl + 1;
  }
  return (rest == 0 ? ours : kManifestHeader + ours.substr(rest)) + kReleaseExample;
}

constexpr const char* kReadme =
    "A starter intro, written by retrace new. Change any of these files:\n"
    "\n"
    "  intro.toml    the manifest: the parting message, where the balls stand and how\n"
    "                often they turn, the text's colour, row and speed, and the names\n"
    "                of the files below\n"
    "  opening.pal   the opening's 112 colours (a JASC-PAL palette)\n"
    "  title.png     the title banner, 187 x 14, in the opening's colours 66..95\n"
    "  credit.png    the credit banner, 116 x 13, in its colours 96..110\n"
    "  balls.png     six 29 x 28 balls side by side, largest first, in colours 1..62;\n"
    "                colour 0 (or full transparency) is clear\n"
    "  picture.png   the 320 x 200 picture, with its own 256 colours\n"
    "  scroll.txt    the scrolling text, byte for byte (ASCII; no line break at the end)\n"
    "  tune.xm       the music, a tracker module (MOD, S3M, XM or IT also do), named in\n"
    "                intro.toml's [music] with the moment it starts\n"
    "\n"
    "Then, in this folder:\n"
    "\n"
    "  retrace play .                           play it in a window (a key ends the\n"
    "                                           opening, then the intro)\n"
    "  retrace play . --watch --from scroller   replay it at every save, from the text\n"
    "  retrace export --exe . -o my-intro       a player of its own, to share\n"
    "  retrace release . -o my-intro.zip        every player, the info files and a video\n"
    "\n"
    "retrace info . shows its timeline and what it uses; retrace build . -o my.block\n"
    "writes its block.\n"
    "\n"
    "Save the images from any paint program as PNGs of any kind (truecolour and RGBA\n"
    "too): the build makes their colours, and a note says what it did. Change an entry\n"
    "of opening.pal and the pixels of that entry take the new colour. In intro.toml,\n"
    "word = \"ZEP\" in place of positions spells a word in balls.\n";

int make_starter(const std::string& dir) {
  const char* command = "retrace new";
  StopSignals stop;
  if (dir == "-") {
    report(command, "-: new writes a folder of files, not one stream");
    return kExitUsage;
  }
  std::vector<SourceFile> files;
  for (const Embedded& e : kStarter) {
    std::string bytes(reinterpret_cast<const char*>(e.begin), static_cast<size_t>(e.end - e.begin));
    if (std::strcmp(e.name, kManifestName) == 0) bytes = starter_manifest(bytes);
    files.push_back({e.name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  }
  files.push_back({"README.txt", std::vector<uint8_t>(kReadme, kReadme + std::strlen(kReadme))});
  // A new folder (made, one level) or an empty one; the files go in together.
  std::string error;
  Folder folder;
  if (!folder.open(dir, true, error)) return failed(command, error);
  if (!folder.made() && !folder.is_empty()) {
    return failed(
        command, shown_path(dir) + ": the folder is not empty; give a new folder, or an empty one");
  }
  if (!write_files_together(folder, files, AtLink::kRefuse, error)) return failed(command, error);
  report(command, shown_path(dir) + ": wrote " + std::to_string(files.size()) + " files (see " +
                      shown_path(join_path(dir, "README.txt")) + "); try: retrace play " +
                      shown_path(dir));
  return kExitOk;
}

}  // namespace

void add_new_command(CLI::App& app, int& status) {
  auto* cmd = app.add_subcommand(
      "new", "Write the sources of a starter intro (our own) into a new folder, to change");
  auto dir = std::make_shared<std::string>();
  cmd->add_option("DIR", *dir, "the folder to write: new (made, one level) or empty")->required();
  cmd->footer(
      "Writes intro.toml, opening.pal, title.png, credit.png, balls.png, picture.png,\n"
      "scroll.txt, tune.xm and a README.txt naming each file and the commands to try. They build\n"
      "and play as they stand: retrace play DIR. A folder that is not empty is refused.");
  cmd->callback([dir, &status] { status = make_starter(*dir); });
}

}  // namespace retrace
