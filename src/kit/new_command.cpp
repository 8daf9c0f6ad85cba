// retrace new: a folder with the sources of a starter intro, our own.
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/manifest.h"
#include "host/files.h"
#include "kit/commands.h"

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

std::string starter_manifest(const std::string& ours) {
  size_t rest = 0;
  while (rest < ours.size() && ours[rest] == '#') {
    const size_t nl = ours.find('\n', rest);
    if (nl == std::string::npos) return ours;
    rest = nl + 1;
  }
  return rest == 0 ? ours : kManifestHeader + ours.substr(rest);
}

constexpr const char* kReadme =
    "A starter intro, written by retrace new. Change any of these files:\n"
    "\n"
    "  intro.toml    the manifest: the parting message, where the balls stand and how\n"
    "                often they turn, the text's colour, row and speed, and the names\n"
    "                of the files below\n"
    "  opening.pal   the opening's 112 colours (a JASC-PAL palette)\n"
    "  title.png     the title banner, 187 x 14, an indexed PNG in the opening's colours\n"
    "  credit.png    the credit banner, 116 x 13, likewise\n"
    "  balls.png     six 29 x 28 balls side by side, largest first; colour 0 is clear\n"
    "  picture.png   the 320 x 200 picture, an indexed PNG; its palette is the picture's\n"
    "  scroll.txt    the scrolling text, byte for byte (ASCII; no line break at the end)\n"
    "\n"
    "Then, in this folder:\n"
    "\n"
    "  retrace play .                           play it in a window (a key ends the\n"
    "                                           opening, then the intro)\n"
    "  retrace play . --watch --from scroller   replay it at every save, from the text\n"
    "  retrace export --exe . -o my-intro       a player of its own, to share\n"
    "\n"
    "retrace info . shows its timeline and what it uses; retrace build . -o my.block\n"
    "writes its block.\n";

bool is_empty_folder(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool empty = true;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
  }
  ::closedir(d);
  return empty;
}

int make_starter(const std::string& dir) {
  bool made_dir = false;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "retrace new: %s: exists and is not a folder\n", dir.c_str());
      return kExitFailed;
    }
    if (!is_empty_folder(dir)) {
      std::fprintf(stderr,
                   "retrace new: %s: the folder is not empty; give a new folder, or an empty "
                   "one\n",
                   dir.c_str());
      return kExitFailed;
    }
  } else if (::mkdir(dir.c_str(), 0777) == 0) {
    made_dir = true;
  } else {
    const int err = errno;
    std::fprintf(stderr, "retrace new: %s: cannot make the folder: %s\n", dir.c_str(),
                 err == ENOENT ? "its parent folder does not exist" : std::strerror(err));
    return kExitFailed;
  }
  std::vector<SourceFile> files;
  for (const Embedded& e : kStarter) {
    std::string bytes(reinterpret_cast<const char*>(e.begin), static_cast<size_t>(e.end - e.begin));
    if (std::strcmp(e.name, kManifestName) == 0) bytes = starter_manifest(bytes);
    files.push_back({e.name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  }
  files.push_back({"README.txt", std::vector<uint8_t>(kReadme, kReadme + std::strlen(kReadme))});
  // All or nothing: every file goes to a temporary first, and what was
  // already in place is taken away again if a later one fails.
  const std::string base = dir + (dir.back() == '/' ? "" : "/");
  std::vector<std::unique_ptr<OutputFile>> outputs;
  std::string error;
  bool ok = true;
  for (const SourceFile& f : files) {
    outputs.push_back(std::make_unique<OutputFile>());
    if (!outputs.back()->open(base + f.name, error) ||
        !outputs.back()->write(f.bytes.data(), f.bytes.size(), error)) {
      ok = false;
      break;
    }
  }
  size_t placed = 0;
  while (ok && placed < outputs.size()) {
    ok = outputs[placed]->commit(error);
    if (ok) ++placed;
  }
  if (!ok) {
    outputs.clear();
    for (size_t i = 0; i < placed; ++i) ::unlink((base + files[i].name).c_str());
    if (made_dir) ::rmdir(dir.c_str());
    std::fprintf(stderr, "retrace new: %s\n", error.c_str());
    return kExitFailed;
  }
  std::fprintf(stderr, "%s: wrote %zu files (see %sREADME.txt); try: retrace play %s\n",
               dir.c_str(), files.size(), base.c_str(), dir.c_str());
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
      "scroll.txt and a README.txt naming each file and the commands to try. They build\n"
      "and play as they stand: retrace play DIR. A folder that is not empty is refused.");
  cmd->callback([dir, &status] { status = make_starter(*dir); });
}

}  // namespace retrace
