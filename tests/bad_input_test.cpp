// Every retrace command against broken inputs and outputs that cannot be
// written: one clear line naming what is wrong, a non-zero status, and no
// output file (whole or partial) and no temporary left behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/png_io.h"
#include "support/command.h"
#include "support/temp_folder.h"
#include "support/test_block.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

// What a row breaks.
enum class Fault {
  kMissing,         // the input does not exist
  kFolder,          // the input is a folder
  kEmpty,           // an empty input file
  kShort,           // a block of 81,027 bytes
  kLong,            // a block of 81,029 bytes
  kUnreadable,      // an input the process may not read
  kPngCorrupt,      // title.png is not a PNG
  kPngTruncated,    // picture.png cut in half
  kPngSize,         // title.png 10 x 10
  kPngAlpha,        // picture.png RGBA with a partly transparent pixel
  kTomlSyntax,      // the manifest is not TOML
  kTomlKey,         // a misspelt key
  kTomlRange,       // a value out of range
  kNoFolder,        // the output's folder does not exist
  kDiskFull,        // the output on a full tmpfs
  kDiskNearlyFull,  // the same with 4 KB free: room for the start of a file
  kDevFull,         // the output is /dev/full
  kTomlDeep,        // a dotted key 35,000 parts deep (overflowed the TOML parser's stack)
  kTomlHuge,        // a manifest of 300 KB
  kSourceAbsolute,  // the manifest names /etc/passwd
  kSourceParent,    // the manifest names ../outside.png
  kSourceLink,      // title.png is a link to a file outside the folder
  kSourceFifo,      // scroll.txt is a FIFO (opening it would wait for a writer)
  kOutputIsInput,   // {in} is also the output, or in the output's folder under its name
  kLinkPlanted,     // frame-000001.png in the frames folder is a link to a file elsewhere
  kFolderNotEmpty,  // unpack into a folder that holds a file
  kManifestFifo,    // intro.toml is a FIFO (opening it would wait for a writer)
  kManifestDevice,  // intro.toml is a link to /dev/zero
  kSourceSlash,     // the manifest names "picture.png/"
  kBlockDevice,     // the output is a block device (a disk's first bytes)
};

struct Row {
  const char* name;
  Fault fault;
  // {in}: the (possibly broken) input; {out}: the output ({video}, {page}: with
  // the ending a video and a page need); {block}: a valid block.
  const char* args;
  const char* says;  // the message names this, besides the file
  bool video = false;
  bool several = false;  // several problems, one line each
};

// The commands that read a block, as given the broken input {in}.
#define BLOCK_READERS(N, F, SAYS)                                                              \
  Row{"check_" N, F, "check {in}", SAYS}, Row{"trace_" N, F, "trace {in}", SAYS},              \
      Row{"info_" N, F, "info {in}", SAYS}, Row{"unpack_" N, F, "unpack {in} -o {out}", SAYS}, \
      Row{"play_" N, F, "play {in}", SAYS},                                                    \
      Row{"export_exe_" N, F, "export --exe {in} -o {out}", SAYS},                             \
      Row{"export_web_" N, F, "export --web {in} -o {out}.html", SAYS},                        \
      Row{"export_dos_" N, F, "export --dos {in} -o {out}", SAYS},                             \
      Row{"export_png_" N, F, "export --png --frame 1 {in} -o {out}", SAYS},                   \
      Row{"export_gif_" N, F, "export --gif --seconds 0.1 {in} -o {out}", SAYS}, Row {         \
    "export_video_" N, F, "export --video --seconds 0.1 {in} -o {out}.mp4", SAYS, true         \
  }

// The commands that write a file, given the output {out}.
#define FILE_WRITERS(N, F, SAYS)                                                               \
  Row{"build_" N, F, "build {manifest} -o {out}", SAYS},                                       \
      Row{"font_png_" N, F, "font --png {out}", SAYS},                                         \
      Row{"export_exe_" N, F, "export --exe {block} -o {out}", SAYS},                          \
      Row{"export_web_" N, F, "export --web {block} -o {page}", SAYS},                         \
      Row{"export_dos_" N, F, "export --dos {block} -o {out}", SAYS},                          \
      Row{"export_png_" N, F, "export --png --frame 1 {block} -o {out}", SAYS},                \
      Row{"export_png_scaled_" N, F, "export --png --scale --frame 1 {block} -o {out}", SAYS}, \
      Row{"export_gif_" N, F, "export --gif --seconds 0.1 {block} -o {out}", SAYS}, Row {      \
    "export_video_" N, F, "export --video --seconds 0.1 {block} -o {video}", SAYS, true        \
  }

const Row kRows[] = {
    BLOCK_READERS("missing", Fault::kMissing, "no such file"),
    BLOCK_READERS("folder", Fault::kFolder, "is a folder"),
    BLOCK_READERS("empty", Fault::kEmpty, "0 bytes, must be exactly 81028"),
    BLOCK_READERS("81027_bytes", Fault::kShort, "81027 bytes, must be exactly 81028"),
    BLOCK_READERS("81029_bytes", Fault::kLong, "81029 bytes, must be exactly 81028"),
    BLOCK_READERS("unreadable", Fault::kUnreadable, "permission denied"),
    Row{"build_missing", Fault::kMissing, "build {in} -o {out}", "no such file"},
    Row{"build_folder", Fault::kFolder, "build {in} -o {out}", "is a folder"},
    Row{"build_unreadable", Fault::kUnreadable, "build {in} -o {out}", "permission denied"},
    // An empty manifest lacks every key: one line for each.
    Row{"build_empty", Fault::kEmpty, "build {in} -o {out}", "message: missing", false, true},
    Row{"build_png_corrupt", Fault::kPngCorrupt, "build {manifest} -o {out}", "title.png"},
    Row{"build_png_truncated", Fault::kPngTruncated, "build {manifest} -o {out}", "picture.png"},
    Row{"build_png_size", Fault::kPngSize, "build {manifest} -o {out}", "187 x 14"},
    Row{"build_png_alpha", Fault::kPngAlpha, "build {manifest} -o {out}", "partly transparent"},
    Row{"build_toml_syntax", Fault::kTomlSyntax, "build {manifest} -o {out}", "intro.toml"},
    Row{"build_toml_key", Fault::kTomlKey, "build {manifest} -o {out}", "speeed"},
    Row{"build_toml_range", Fault::kTomlRange, "build {manifest} -o {out}", "row"},
    FILE_WRITERS("no_folder", Fault::kNoFolder, "does not exist"),
    Row{"unpack_no_folder", Fault::kNoFolder, "unpack {block} -o {out}", "does not exist"},
    Row{"new_no_folder", Fault::kNoFolder, "new {out}", "does not exist"},
    Row{"trace_frames_dir_no_folder", Fault::kNoFolder,
        "trace --max-frames 2 {block} --frames-dir {out}", "does not exist"},
    FILE_WRITERS("disk_full", Fault::kDiskFull, "no space left"),
    Row{"unpack_disk_full", Fault::kDiskFull, "unpack {block} -o {out}", "no space left"},
    Row{"new_disk_full", Fault::kDiskFull, "new {out}", "no space left"},
    Row{"trace_frames_dir_disk_full", Fault::kDiskFull,
        "trace --max-frames 2 {block} --frames-dir {full}", "no space left"},
    // Room for the start of an output, not all of it.
    Row{"build_disk_nearly_full", Fault::kDiskNearlyFull, "build {manifest} -o {out}",
        "no space left"},
    Row{"export_exe_disk_nearly_full", Fault::kDiskNearlyFull, "export --exe {block} -o {out}",
        "no space left"},
    Row{"new_disk_nearly_full", Fault::kDiskNearlyFull, "new {out}", "no space left"},
    Row{"export_gif_disk_nearly_full", Fault::kDiskNearlyFull,
        "export --gif --seconds 0.1 {block} -o {out}", "no space left"},
    // ffmpeg can end with status 0 having written only the start of a video.
    Row{"export_video_disk_nearly_full", Fault::kDiskNearlyFull,
        "export --video --seconds 0.1 {block} -o {out}.mp4", "no space left", true},
    Row{"export_video_mkv_disk_nearly_full", Fault::kDiskNearlyFull,
        "export --video --seconds 0.1 {block} -o {out}.mkv", "no space left", true},
    // A release works in a folder of its own beside the zip, gone again
    // however it ends.
    Row{"release_missing", Fault::kMissing, "release {in} -o {out}.zip", "no such file", true},
    Row{"release_toml_range", Fault::kTomlRange, "release {manifest} -o {out}.zip", "row", true},
    Row{"release_no_folder", Fault::kNoFolder, "release {block} -o {out}.zip", "does not exist",
        true},
    Row{"release_disk_full", Fault::kDiskFull, "release {block} -o {out}.zip", "no space left",
        true},
    Row{"release_disk_nearly_full", Fault::kDiskNearlyFull, "release {block} -o {out}.zip",
        "no space left", true},
    FILE_WRITERS("dev_full", Fault::kDevFull, "no space left"),
    Row{"build_toml_deep_key", Fault::kTomlDeep, "build {manifest} -o {out}",
        "more than 8 dotted parts"},
    Row{"build_toml_huge", Fault::kTomlHuge, "build {manifest} -o {out}", "larger than 256 KB"},
    Row{"build_source_absolute", Fault::kSourceAbsolute, "build {manifest} -o {out}",
        "\"/etc/passwd\" is an absolute path"},
    Row{"build_source_parent", Fault::kSourceParent, "build {manifest} -o {out}",
        "leads out of the manifest's folder"},
    Row{"build_source_link", Fault::kSourceLink, "build {manifest} -o {out}",
        "title.png: is a link"},
    Row{"build_source_fifo", Fault::kSourceFifo, "build {manifest} -o {out}",
        "scroll.txt: is a FIFO"},
    // Nothing overwritten by mistake: the output is an input, through a link or not.
    Row{"build_onto_manifest", Fault::kOutputIsInput, "build {in} -o {in}",
        "same file as the input"},
    Row{"build_onto_source", Fault::kOutputIsInput, "build {manifest} -o {in}",
        "same file as the input"},
    Row{"export_exe_onto_block", Fault::kOutputIsInput, "export --exe {in} -o {alias}",
        "same file as the input"},
    Row{"export_png_onto_block", Fault::kOutputIsInput, "export --png --frame 1 {in} -o {alias}",
        "same file as the input"},
    Row{"export_gif_onto_block", Fault::kOutputIsInput,
        "export --gif --seconds 0.1 {in} -o {alias}", "same file as the input"},
    Row{"unpack_onto_block", Fault::kOutputIsInput, "unpack --force {in} -o {outdir}",
        "is the input"},
    Row{"trace_frames_onto_block", Fault::kOutputIsInput,
        "trace --max-frames 2 {in} --frames-dir {outdir}", "is the input"},
    Row{"trace_frames_dir_link", Fault::kLinkPlanted,
        "trace --max-frames 2 {block} --frames-dir {outdir}", "frame-000001.png: is a link"},
    Row{"unpack_folder_not_empty", Fault::kFolderNotEmpty, "unpack {block} -o {outdir}",
        "already holds files"},
    // The manifest is read only if it is a regular file, as its sources are.
    Row{"build_manifest_fifo", Fault::kManifestFifo, "build {manifest} -o {out}",
        "intro.toml: is a FIFO, not a regular file"},
    Row{"check_manifest_fifo", Fault::kManifestFifo, "check {sources}", "is a FIFO"},
    Row{"info_manifest_fifo", Fault::kManifestFifo, "info {sources}", "is a FIFO"},
    Row{"play_manifest_fifo", Fault::kManifestFifo, "play {sources}", "is a FIFO"},
    Row{"play_watch_manifest_fifo", Fault::kManifestFifo, "play --watch {sources}", "is a FIFO"},
    Row{"export_web_manifest_fifo", Fault::kManifestFifo, "export --web {manifest} -o {page}",
        "is a FIFO"},
    Row{"build_manifest_device", Fault::kManifestDevice, "build {manifest} -o {out}",
        "intro.toml: is a device, not a regular file"},
    Row{"check_manifest_device", Fault::kManifestDevice, "check {sources}", "is a device"},
    Row{"build_source_slash", Fault::kSourceSlash, "build {manifest} -o {out}",
        "picture.png/: a name ending in \"/\" names a folder"},
    Row{"check_source_slash", Fault::kSourceSlash, "check {manifest}", "picture.png/"},
    FILE_WRITERS("block_device", Fault::kBlockDevice, "is a block device"),
};

// Rows are shown by name in test lists and failures.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// Every file under a folder (names relative to it).
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    out.insert(fs::relative(it->path(), dir).string());
  }
  return out;
}

bool have_ffmpeg() { return on_path("ffmpeg"); }

class BadInput : public TempFolder, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(dir_ / "content");
    for (const auto& f : fs::directory_iterator(RETRACE_CONTENT_DIR)) {
      fs::copy_file(f.path(), dir_ / "content" / f.path().filename());
    }
    write_block(*make_test_block(), "good.block");
    ASSERT_FALSE(HasFailure());
  }
  void TearDown() override {
    if (mounted_) ::umount2(full_.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::permissions(dir_ / "locked", fs::perms::owner_all, ec);
    TempFolder::TearDown();
  }

  // A small tmpfs with every byte taken; false when mounting is not allowed.
  bool mount_full_disk(size_t left) {
    full_ = dir_ / "full";
    fs::create_directories(full_);
    if (::mount("retrace-test", full_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
      return false;
    mounted_ = true;
    std::ofstream fill(full_ / "filler", std::ios::binary);
    const std::string chunk(4096, 'x');
    for (size_t i = 0;
         i < (64 * 1024 - left) / chunk.size() && fill.write(chunk.data(), chunk.size()); ++i) {
    }
    fill.close();
    return true;
  }

  fs::path full_;
  bool mounted_ = false;
};

TEST_P(BadInput, OneClearLineNonZeroStatusNoOutput) {
  const Row& row = GetParam();
  if (row.video && !have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path content = dir_ / "content";
  const fs::path manifest = content / "intro.toml";
  const std::string block = slurp(dir_ / "good.block");
  fs::path in = dir_ / "in.block";
  fs::path out_dir = dir_ / "out";
  fs::create_directories(out_dir);
  fs::path out = out_dir / "result";
  bool block_input = std::string(row.args).find("{in}") != std::string::npos &&
                     std::string(row.args).rfind("build", 0) != 0;
  std::string toml = slurp(manifest);
  std::string as_nobody;
  switch (row.fault) {
    case Fault::kMissing:
      in = dir_ / "none.block";
      break;
    case Fault::kFolder:
      in = dir_ / "a-folder";
      fs::create_directories(in);
      break;
    case Fault::kEmpty:
      spit(in, "");
      break;
    case Fault::kShort:
      spit(in, block.substr(0, block.size() - 1));
      break;
    case Fault::kLong:
      spit(in, block + '\0');
      break;
    case Fault::kUnreadable:
      // Root reads any file: as root (CI) the command runs as nobody instead.
      if (::geteuid() == 0) {
        if (!on_path("setpriv")) {
          GTEST_SKIP() << "running as root, which reads any file, and no setpriv to run as nobody";
        }
        as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        const std::string probe = as_nobody + RETRACE_BIN + " --help >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "nobody may not run " << RETRACE_BIN;
      }
      in = dir_ / "locked.block";
      if (block_input)
        spit(in, block);
      else
        fs::copy_file(manifest, in);
      fs::permissions(in, fs::perms::none);
      break;
    case Fault::kPngCorrupt:
      spit(content / "title.png", "this is not a PNG file at all");
      break;
    case Fault::kPngTruncated: {
      const std::string png = slurp(content / "picture.png");
      spit(content / "picture.png", png.substr(0, png.size() / 2));
      break;
    }
    case Fault::kPngSize: {
      IndexedImage image;
      image.width = 10;
      image.height = 10;
      image.pixels.assign(100, 1);
      image.palette = {{0, 0, 0}, {255, 255, 255}};
      std::vector<uint8_t> png;
      std::string error;
      ASSERT_TRUE(encode_indexed_png(image, false, png, error)) << error;
      spit(content / "title.png", std::string(png.begin(), png.end()));
      break;
    }
    case Fault::kPngAlpha: {
      RgbaImage image{320, 200, std::vector<uint8_t>(320 * 200 * 4, 255)};
      image.rgba[4 * 1000 + 3] = 128;
      std::vector<uint8_t> png;
      std::string error;
      ASSERT_TRUE(encode_rgba_png(image, png, error)) << error;
      spit(content / "picture.png", std::string(png.begin(), png.end()));
      break;
    }
    case Fault::kTomlSyntax:
      spit(manifest, toml + "\nturns = [1, 2\n");
      break;
    case Fault::kTomlKey:
      replace_all(toml, "speed = 2", "speeed = 2");
      spit(manifest, toml);
      break;
    case Fault::kTomlRange:
      replace_all(toml, "row = 185", "row = 193");
      spit(manifest, toml);
      break;
    case Fault::kNoFolder:
      out = out_dir / "no-such-folder" / "result";
      break;
    case Fault::kDiskFull:
    case Fault::kDiskNearlyFull:
      if (!mount_full_disk(row.fault == Fault::kDiskFull ? 0 : 4096))
        GTEST_SKIP() << "mounting a tmpfs is not allowed here (needs root)";
      out_dir = full_;
      out = full_ / "result";
      break;
    case Fault::kDevFull:
      if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
      out = "/dev/full";
      break;
    case Fault::kTomlDeep: {
      std::string key = "a";
      for (int i = 0; i < 35000; ++i) key += ".a";
      spit(manifest, toml + "\n" + key + " = 1\n");
      break;
    }
    case Fault::kTomlHuge:
      spit(manifest, toml + "\n#" + std::string(300 * 1024, 'x') + "\n");
      break;
    case Fault::kSourceAbsolute:
      replace_all(toml, "\"opening.pal\"", "\"/etc/passwd\"");
      spit(manifest, toml);
      break;
    case Fault::kSourceParent:
      fs::copy_file(content / "title.png", dir_ / "outside.png");
      replace_all(toml, "\"title.png\"", "\"../outside.png\"");
      spit(manifest, toml);
      break;
    case Fault::kSourceLink:
      fs::rename(content / "title.png", dir_ / "outside.png");
      fs::create_symlink(dir_ / "outside.png", content / "title.png");
      break;
    case Fault::kSourceFifo:
      fs::remove(content / "scroll.txt");
      ASSERT_EQ(::mkfifo((content / "scroll.txt").c_str(), 0600), 0);
      break;
    case Fault::kOutputIsInput:
      if (std::string(row.args).rfind("build {in}", 0) == 0) {
        in = manifest;
      } else if (std::string(row.args).rfind("build", 0) == 0) {
        in = content / "title.png";
      } else if (std::string(row.args).rfind("unpack", 0) == 0) {
        in = out_dir / "scroll.txt";
        spit(in, block);
      } else if (std::string(row.args).rfind("trace", 0) == 0) {
        in = out_dir / "frame-000001.png";
        spit(in, block);
      } else {
        spit(in, block);
        fs::create_symlink(in, dir_ / "alias.block");  // the output through a link
      }
      break;
    case Fault::kLinkPlanted:
      spit(dir_ / "elsewhere", "keep");
      fs::create_symlink(dir_ / "elsewhere", out_dir / "frame-000001.png");
      break;
    case Fault::kFolderNotEmpty:
      spit(out_dir / "notes.txt", "mine");
      break;
    case Fault::kManifestFifo:
      fs::remove(manifest);
      ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);
      break;
    case Fault::kManifestDevice:
      fs::remove(manifest);
      fs::create_symlink("/dev/zero", manifest);
      break;
    case Fault::kSourceSlash:
      replace_all(toml, "\"picture.png\"", "\"picture.png/\"");
      spit(manifest, toml);
      break;
    case Fault::kBlockDevice:
      // A device no driver serves: nothing is at stake should it be opened.
      out = dir_ / "disk";
      if (::mknod(out.c_str(), S_IFBLK | 0600, ::makedev(240, 0)) != 0)
        GTEST_SKIP() << "making a block device node needs root";
      break;
  }
  // What the command may not change.
  const std::string input_before = fs::is_regular_file(in) ? slurp(in) : "";
  const std::string elsewhere_before = slurp(dir_ / "elsewhere");
  const bool device = row.fault == Fault::kDevFull || row.fault == Fault::kBlockDevice;
  if (device && row.video) {
    // A video's kind comes from its name: the device under a name that says one.
    const fs::path to = out;
    out = out_dir / "device.mp4";
    fs::create_symlink(to, out);
  }
  std::string args = row.args;
  replace_all(args, "{in}", in.string());
  replace_all(args, "{outdir}", out_dir.string());
  replace_all(args, "{alias}", (dir_ / "alias.block").string());
  replace_all(args, "{video}", device ? out.string() : out.string() + ".mp4");
  replace_all(args, "{page}", device ? out.string() : out.string() + ".html");
  replace_all(args, "{out}", out.string());
  replace_all(args, "{full}", full_.string());
  replace_all(args, "{block}", (dir_ / "good.block").string());
  replace_all(args, "{manifest}", manifest.string());
  replace_all(args, "{sources}", content.string());
  const std::set<std::string> before = listing(out_dir);

  // play must refuse before it opens any window: no display at all. Nothing
  // may wait for ever (a FIFO source): a time limit turns that into a failure.
  const CommandResult r = run_command(as_nobody + "timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY " +
                                      std::string(RETRACE_BIN) + " " + args + " </dev/null");
  const int status = r.status;
  const std::string& err = r.err;

  EXPECT_NE(status, 0) << args << "\n" << err;
  EXPECT_NE(status, -1) << "killed by a signal: " << args;
  // The failure is the command's own refusal, not a command-line complaint.
  EXPECT_EQ(status, 1) << args << "\n" << err;
  std::vector<std::string> lines;
  std::istringstream s(err);
  for (std::string line; std::getline(s, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  if (row.several) {
    EXPECT_GE(lines.size(), 1u) << args;
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find("retrace build: " + in.string()), 0u) << line;
    }
  } else {
    EXPECT_EQ(lines.size(), 1u) << args << "\n" << err;
  }
  EXPECT_NE(err.find(row.says), std::string::npos) << args << "\nsays: " << err;
  // Every line starts with the command's name: "retrace export --gif: ".
  std::string command = "retrace " + args.substr(0, args.find(' '));
  if (args.rfind("export ", 0) == 0) command = "retrace " + args.substr(0, args.find(' ', 7));
  for (const std::string& line : lines) EXPECT_EQ(line.rfind(command + ": ", 0), 0u) << line;
  // The line names the file at fault (a broken PNG's name is in `says`).
  std::string named;
  switch (row.fault) {
    case Fault::kTomlSyntax:
    case Fault::kTomlKey:
    case Fault::kTomlRange:
    case Fault::kTomlDeep:
    case Fault::kTomlHuge:
    case Fault::kSourceAbsolute:
    case Fault::kSourceParent:
    case Fault::kManifestFifo:
    case Fault::kManifestDevice:
      named = "intro.toml";
      break;
    case Fault::kOutputIsInput:
      named = in.string();  // the input, whatever name the output had
      break;
    case Fault::kFolderNotEmpty:
      named = out_dir.string();
      break;
    case Fault::kNoFolder:
      named = (out_dir / "no-such-folder").string();
      break;
    case Fault::kDiskFull:
    case Fault::kDiskNearlyFull:
      named = full_.string();
      break;
    case Fault::kDevFull:
    case Fault::kBlockDevice:
      named = out.string();
      break;
    default:
      if (row.fault <= Fault::kUnreadable) named = in.string();
  }
  EXPECT_NE(err.find(named), std::string::npos) << args << "\nnames no " << named << ": " << err;

  if (row.fault == Fault::kDevFull) {
    EXPECT_TRUE(fs::is_character_file("/dev/full")) << "/dev/full was replaced";
    EXPECT_TRUE(fs::is_character_file(out)) << out << " was replaced";
  } else if (row.fault == Fault::kBlockDevice) {
    EXPECT_TRUE(fs::is_block_file(out)) << out << " was replaced";
  } else {
    EXPECT_EQ(listing(out_dir), before) << args << ": files were left behind";
    EXPECT_FALSE(fs::exists(out)) << args;
  }
  if (fs::is_regular_file(in)) {
    EXPECT_EQ(slurp(in), input_before) << args << ": the input changed";
  }
  EXPECT_EQ(slurp(dir_ / "elsewhere"), elsewhere_before) << args << ": written through a link";
}

INSTANTIATE_TEST_SUITE_P(Commands, BadInput, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row_info) {
                           return std::string(row_info.param.name);
                         });

// Command lines that ask for something wrong: one line saying what, with
// the command's name, status 2, and every file as it was.
TEST_F(TempFolder, CommandLinesThatDoNotFitAreRefusedInOneLine) {
  write_block(*make_test_block(), "b.block");
  spit(path("x.png"), "an old picture");
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      // Options of other formats.
      {"export --png {b} --frame 3 --seconds 2 -o {d}/f.png",
       "retrace export --png: --seconds does not apply to --png (it sets the length of --gif and"
       " --video recordings)"},
      {"export --gif {b} --frame 3 -o {d}/f.gif", "--frame does not apply to --gif"},
      {"export --gif {b} --lossless -o {d}/f.gif", "--lossless does not apply to --gif"},
      {"export --video {b} --scale -o {d}/f.mp4", "--scale does not apply to --video"},
      {"export --exe {b} --key-at 3 -o {d}/player", "--key-at does not apply to --exe"},
      {"export --dos {b} --title Mine -o {d}/intro.exe", "--title does not apply to --dos"},
      {"export --png {b} -o {d}/f.png", "retrace export --png: --frame K is required"},
      // Numbers out of range, or not numbers at all.
      {"export --png {b} --frame 0 -o {d}/f.png",
       "retrace export: --frame: '0' is not a frame number (frames are numbered from 1"},
      {"export --png {b} --frame 99999999999 -o {d}/f.png", "'99999999999' is too large"},
      {"export --png {b} --frame 1.5 -o {d}/f.png", "'1.5' is not a whole number"},
      {"export --gif {b} --seconds 0 -o {d}/f.gif",
       "--seconds: '0' is not a length; give more than 0 seconds"},
      {"export --gif {b} --seconds abc -o {d}/f.gif",
       "--seconds: 'abc' is not a number of seconds"},
      {"export --gif {b} --seconds nan -o {d}/f.gif",
       "--seconds: 'nan' is not a number of seconds"},
      {"export --gif {b} --seconds=-3 -o {d}/f.gif", "'-3' is not a length"},
      {"export --gif {b} --seconds 4000 -o {d}/f.gif", "at most 3600 (one hour)"},
      {"export --gif {b} --key-at x1 -o {d}/f.gif", "--key-at: 'x1' is not a whole number"},
      {"export --gif {b} --key-at 300000 -o {d}/f.gif",
       "--key-at 300000 lies past an hour (252310 retraces)"},
      {"trace {b} --max-frames 0", "retrace trace: --max-frames: '0' is not a number of retraces"},
      // A name that says another format.
      {"export --gif {b} -o {d}/x.png",
       "retrace export --gif: {d}/x.png: the name ends in .png, the ending of --png files, but "
       "--gif writes a GIF"},
      {"export --png {b} --frame 2 -o {d}/x.GIF", "ends in .gif, the ending of --gif files"},
      {"export --web {b} -o {d}/x.exe",
       "ends in .exe, the ending of --exe and --dos and --windows files"},
      {"export --exe {b} -o {d}/x.html", "ends in .html, the ending of --web files"},
      // A page and a Windows program are opened by their ending.
      {"export --windows {b} -o {d}/myintro",
       "{d}/myintro: the name has no ending, but --windows writes a Windows program, which needs"
       " .exe for Windows to run it"},
      {"export --web {b} -o {d}/my.intro",
       "{d}/my.intro: the name ends in .intro, but --web writes a web page, which needs .html"},
      // --from goes as far as --frame: one hour.
      {"play {b} --from 252311", "--from 252311: a retrace number 1..252310 (one hour"},
      {"export --gif {b} --from 252311 -o {d}/x.gif", "--from 252311: a retrace number 1..252310"},
      {"export --video {b} -o {d}/x.gif", "ends in .gif, the ending of --gif files"},
      {"export --web {b} --title '' -o {d}/x.html", "--title: empty"},
      {"export --exe {b} --title \"$(printf 'a\\tb')\" -o {d}/p",
       "--title: character 1 is U+0009, a control character"},
      // What the command line library finds, in the same form.
      {"export {b} -o {d}/x.gif", "retrace export: "},
      {"export --gif {b} --bogus -o {d}/x.gif", "retrace export: "},
  };
  for (const auto& c : cases) {
    std::string args = c.args, says = c.says;
    for (std::string* s : {&args, &says}) {
      replace_all(*s, "{b}", path("b.block"));
      replace_all(*s, "{d}", dir_.string());
    }
    const std::string before = slurp(path("x.png"));
    const CommandResult r = run_command(std::string(RETRACE_BIN) + " " + args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.err;
    EXPECT_EQ(r.out, "") << args;
    const std::vector<std::string> said = lines(r.err);
    ASSERT_EQ(said.size(), 1u) << args << "\n" << r.err;
    EXPECT_NE(said[0].find(says), std::string::npos) << args << "\n" << said[0];
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"b.block", "x.png"})) << args;
    EXPECT_EQ(slurp(path("x.png")), before) << args;
  }
}

}  // namespace
}  // namespace retrace::testing
