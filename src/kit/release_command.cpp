// retrace release: every player, the info files, screenshots, a GIF and a
// video in one zip, made by the exports into a folder of our own and then
// zipped in a fixed order with fixed times, so the same sources give the
// same bytes.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/manifest.h"
#include "host/child_process.h"
#include "host/files.h"
#include "host/paths.h"
#include "host/scoped_signals.h"
#include "kit/commands.h"
#include "kit/exporters.h"
#include "kit/flash_check.h"
#include "kit/intro_input.h"
#include "kit/outcome.h"
#include "kit/release_info.h"
#include "kit/timeline.h"

namespace retrace {

namespace {

const char* const kCommand = "retrace release";

// The archive's screenshot: what the archives' pages show beside a release.
constexpr uint32_t kShotMaxBytes = 64 * 1024;

enum class Part { kLinux, kWindows, kDos, kWeb, kShot, kFullShot, kGif, kVideo };

struct Entry {
  Part part;
  std::string name;  // in the zip
  std::string what, needs, platform;
  unsigned mode = 0644;
  bool store = false;  // already compressed: deflate gains nothing
  std::vector<uint8_t> bytes;
};

Entry entry(Part part, std::string name, std::string what, std::string needs = "",
            std::string platform = "", unsigned mode = 0644) {
  Entry e;
  e.part = part;
  e.name = std::move(name);
  e.what = std::move(what);
  e.needs = std::move(needs);
  e.platform = std::move(platform);
  e.mode = mode;
  e.store = part >= Part::kShot;
  return e;
}

// The parts of a release, in the zip's order, for the players asked for.
std::vector<Entry> release_entries(const std::string& safe, const std::vector<std::string>& players,
                                   bool music) {
  const auto wanted = [&](const char* p) {
    if (players.empty()) return true;
    for (const std::string& q : players)
      if (q == p) return true;
    return false;
  };
  std::vector<Entry> e;
  if (wanted("linux"))
    e.push_back(
        entry(Part::kLinux, safe + "-linux",
              "the Linux player (if unzipping loses its execute bit: chmod +x " + safe + "-linux)",
              "Linux on x86-64 with X11 or Wayland (glibc 2.35 or later)", "Linux x86-64", 0755));
  if (wanted("windows"))
    e.push_back(entry(Part::kWindows, safe + "-win.exe", "the Windows player",
                      "Windows 10 or 11 on x86-64", "Windows"));
  if (wanted("dos"))
    e.push_back(entry(
        Part::kDos, dos_file_name(safe), "the DOS player",
        music ? "DOS on a 386 or better with VGA (a Sound Blaster and XMS for the music), or DOSBox"
              : "DOS on a 386 or better with VGA, or DOSBox",
        music ? "DOS with VGA (+ Sound Blaster for the music)" : "DOS with VGA"));
  if (wanted("web"))
    e.push_back(entry(Part::kWeb, safe + ".html", "the web page: open it", "any current browser",
                      "any browser"));
  e.push_back(entry(Part::kShot, safe + ".png", "a screenshot, 320 x 200 as the VGA shows it"));
  e.push_back(entry(Part::kFullShot, safe + "-1600x1200.png", "a screenshot at 4:3, 1600 x 1200"));
  e.push_back(entry(Part::kGif, safe + ".gif", "the intro as an animated GIF, 640 x 480, silent"));
  e.push_back(entry(Part::kVideo, safe + ".mp4",
                    std::string("the intro as a video, 1600 x 1200 at 70.086 frames a second") +
                        (music ? ", with its music" : "")));
  return e;
}

// Where the screenshots are taken when [release] does not say: once the
// text band has filled, or half a pass of the text in when that is sooner.
uint32_t default_shot(const Timeline& t, uint32_t speed) {
  if (t.text_pass == 0 || speed == 0) return t.scroller + 70;
  const uint32_t filled = (kScreenWidth + 8 + speed - 1) / speed;
  return t.scroller + std::min(filled, t.text_pass / 2);
}

// A folder beside the zip for the exports to write into, gone with this.
class WorkFolder {
 public:
  ~WorkFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  bool make(const std::string& output, std::string& error) {
    std::string name = join_path(folder_of(output), "." + base_name(output) + ".XXXXXX");
    if (::mkdtemp(name.data()) == nullptr) {
      const int err = errno;
      error = shown_path(output) + ": " +
              (err == ENOENT || err == ENOTDIR
                   ? "the folder " + shown_path(folder_of(output)) + " does not exist"
                   : "cannot make a folder beside it to work in: " + failure_reason(err));
      return false;
    }
    path_ = name;
    return true;
  }
  std::string file(const std::string& name) const { return join_path(path_, name); }

 private:
  std::string path_;
};

// An MS-DOS date: the release's date when it is one (YYYY-MM-DD from 1980),
// else the first day DOS knows. Zip entries carry local times without a
// zone, so only a date at midnight reads the same everywhere.
uint16_t dos_date(const std::optional<ReleaseInfo>& info) {
  unsigned y = 0, m = 0, d = 0;
  char tail = 0;
  if (info && info->date &&
      std::sscanf(info->date->c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &tail) == 3 && y >= 1980 &&
      y <= 2107 && m >= 1 && m <= 12 && d >= 1 && d <= 31)
    return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
  return (1 << 5) | 1;
}

// The zip, in memory: entries in order, each with the same time, its Unix
// permissions and a fixed compression, and nothing of the machine.
bool zip_entries(const std::vector<Entry>& entries, uint16_t date, std::vector<uint8_t>& out,
                 std::string& error) {
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &ze);
  zip_t* zip = memory ? zip_open_from_source(memory, ZIP_TRUNCATE, &ze) : nullptr;
  if (zip == nullptr) {
    error = std::string("cannot start the zip: ") + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    if (memory) zip_source_free(memory);
    return false;
  }
  zip_error_fini(&ze);
  // The buffer outlives the archive, which writes into it as it closes.
  zip_source_keep(memory);
  const auto fail = [&](const char* what) {
    error = std::string(what) + ": " + zip_strerror(zip);
    zip_discard(zip);
    zip_source_free(memory);
    return false;
  };
  for (const Entry& e : entries) {
    zip_source_t* data = zip_source_buffer(zip, e.bytes.data(), e.bytes.size(), 0);
    const zip_int64_t i =
        data ? zip_file_add(zip, e.name.c_str(), data, ZIP_FL_ENC_STRICT) : zip_int64_t{-1};
    if (i < 0) {
      if (data) zip_source_free(data);
      return fail("cannot add a file to the zip");
    }
    const auto index = static_cast<zip_uint64_t>(i);
    if (zip_set_file_compression(zip, index, e.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9) != 0 ||
        zip_file_set_dostime(zip, index, 0, date, 0) != 0 ||
        zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(S_IFREG | e.mode) << 16) != 0)
      return fail("cannot describe a file in the zip");
  }
  if (zip_close(zip) != 0) return fail("cannot write the zip");
  zip_stat_t st;
  zip_stat_init(&st);
  bool read = zip_source_stat(memory, &st) == 0 && zip_source_open(memory) == 0;
  if (read) {
    out.resize(st.size);
    read = zip_source_read(memory, out.data(), st.size) == static_cast<zip_int64_t>(st.size);
    zip_source_close(memory);
  }
  zip_source_free(memory);
  if (!read) error = "cannot read the zip back from memory";
  return read;
}

struct Options {
  std::string intro, output;
  bool allow_flashes = false;
};

int run_release(const Options& o) {
  // Progress is for a person watching; a script sees only what went wrong.
  const bool chatty = ::isatty(STDERR_FILENO) == 1;
  const std::string ext = lower_extension(o.output);
  if (ext != "zip") {
    report(kCommand, shown_path(o.output) + ": " +
                         (ext.empty() ? "the name has no ending" : "the name ends in ." + ext) +
                         ", but a release is a zip: name it NAME.zip");
    return kExitUsage;
  }
  StopSignals stop;
  auto block = std::make_unique<IntroData>();
  IntroInput input;
  if (!load_intro_or_report(kCommand, o.intro, *block, &input)) return kExitFailed;
  std::string error;
  InputFiles inputs;
  add_inputs(o.intro, input, inputs);
  if (!inputs.check_output(o.output, error)) return failed(kCommand, error);

  // What the kit knows of the intro; from a block alone, its name is the zip's.
  const std::optional<ReleaseInfo>& info = input.release;
  std::string name = input.name;
  if (name.empty()) {
    const std::string zip = base_name(o.output);
    name = zip.substr(0, zip.size() - 4);
  }
  const Timeline timeline = intro_timeline(*block);
  const std::vector<FlashFinding> flashes = intro_flashes(*block, timeline);
  std::string flash_line;
  if (!flashes.empty()) {
    flash_line = photosensitivity_warning(flashes, timeline);
    if (!o.allow_flashes) {
      report(kCommand, "the intro " + flash_warning(flashes.front(), timeline) +
                           "; not released: calm it, or give --allow-flashes to release it with a"
                           " photosensitivity warning first in the .nfo and the page");
      return kExitFailed;
    }
  }
  uint32_t shot = default_shot(timeline, block->scroll_speed.get());
  if (info && info->screenshot_at) {
    Moment m;
    if (!parse_moment(*info->screenshot_at, m, error))
      return failed(kCommand, "release.screenshot_at: " + error);
    shot = moment_retrace(m, timeline);
  }

  // The video comes last: find its programs before all the rest is made.
  for (const char* program : {"ffmpeg", "ffprobe"}) {
    if (!program_on_path(program, kFfmpegHint, error)) return failed(kCommand, error);
  }
  WorkFolder work;
  if (!work.make(o.output, error)) return failed(kCommand, error);
  const std::string safe = release_name(name);
  std::vector<Entry> entries = release_entries(
      safe, info ? info->platforms : std::vector<std::string>{}, input.music.has_value());
  for (Entry& e : entries) {
    if (chatty) report(kCommand, "making " + e.name + " (" + e.what + ")");
    ExportOptions x;
    x.block_path = o.intro;
    x.output = work.file(e.name);
    x.name = input.name;  // a block has none: the players keep their own title
    x.music = input.music;
    x.command = kCommand;
    int status = kExitOk;
    switch (e.part) {
      case Part::kLinux:
        status = export_player(PlayerKind::kLinux, *block, x);
        break;
      case Part::kWindows:
        status = export_player(PlayerKind::kWindows, *block, x);
        break;
      case Part::kDos:
        status = export_player(PlayerKind::kDos, *block, x);
        break;
      case Part::kWeb:
        x.flash_warning = flash_line;
        status = export_player(PlayerKind::kWeb, *block, x);
        break;
      case Part::kShot:
        x.frame = shot;
        status = export_png(*block, x);
        break;
      case Part::kFullShot:
        x.frame = shot;
        x.scale = true;
        status = export_png(*block, x);
        break;
      case Part::kGif:
        status = export_gif(*block, x);
        break;
      case Part::kVideo:
        x.reproducible = true;
        status = export_video(*block, x);
        break;
    }
    // The export has said why it stopped.
    if (status != kExitOk) return status == kExitUsage ? kExitFailed : status;
    if (stop_asked()) return stopped(kCommand);
    if (!read_file(x.output, SIZE_MAX, e.bytes, error)) return failed(kCommand, error);
    if (e.part == Part::kShot && e.bytes.size() > kShotMaxBytes)
      return failed(kCommand, e.name + ": the screenshot is " + std::to_string(e.bytes.size()) +
                                  " bytes, more than an archive takes (64 KB)");
  }

  ReleaseFacts about;
  about.name = name;
  about.info = info;
  about.timeline = timeline;
  about.music = input.music.has_value();
  about.flash_warning = flash_line;
  for (const Entry& e : entries)
    about.files.push_back({e.name, e.bytes.size(), e.what, e.needs, e.platform});
  if (chatty) report(kCommand, "making FILE_ID.DIZ and " + safe + ".nfo (the info files)");
  const InfoFiles texts = make_info_files(about);
  if (texts.replaced > 0)
    report(kCommand, "warning: " + std::to_string(texts.replaced) +
                         (texts.replaced == 1 ? " character" : " characters") +
                         " of the name or [release] that code page 437 lacks became '?' in"
                         " FILE_ID.DIZ and " +
                         safe + ".nfo");
  // The info files first, where a reader of the listing looks.
  Entry diz = entry(Part::kShot, "FILE_ID.DIZ", ""), nfo = entry(Part::kShot, safe + ".nfo", "");
  diz.store = nfo.store = false;
  diz.bytes = texts.diz;
  nfo.bytes = texts.nfo;
  entries.insert(entries.begin(), {std::move(diz), std::move(nfo)});

  if (chatty) report(kCommand, "making " + base_name(o.output));
  std::vector<uint8_t> zip;
  if (!zip_entries(entries, dos_date(info), zip, error))
    return failed(kCommand, shown_path(o.output) + ": " + error);
  if (stop_asked()) return stopped(kCommand);
  if (!save_user_file(o.output, zip, error, OutputKind{true, 0644})) return failed(kCommand, error);
  return kExitOk;
}

}  // namespace

void add_release_command(CLI::App& app, int& status) {
  auto* cmd = app.add_subcommand(
      "release", "Make one zip of every player, the info files, screenshots, a GIF and a video");
  auto o = std::make_shared<Options>();
  cmd->add_option("BLOCK", o->intro, kBlockArgument)->required();
  cmd->add_option("-o,--output", o->output, "the zip to write, NAME.zip")->required();
  cmd->add_flag("--allow-flashes", o->allow_flashes,
                "release an intro that flashes, with a photosensitivity warning first in the .nfo"
                " and the page");
  cmd->footer(
      "The zip holds, under names made from the intro's name (lower case, ASCII):\n"
      "FILE_ID.DIZ and NAME.nfo (what the intro is, who made it, how it runs and what\n"
      "each file needs: code page 437, at most 10 lines of 45 columns and 80 columns), the\n"
      "Linux player NAME-linux (with its execute bit), the Windows player NAME-win.exe, the\n"
      "DOS player under an 8.3 name, the web page NAME.html, a screenshot NAME.png (320 x 200,\n"
      "at most 64 KB, for an archive's page), one at 4:3 NAME-1600x1200.png, a GIF NAME.gif\n"
      "and a video NAME.mp4 with the music, as retrace export makes each.\n"
      "An optional [release] table in intro.toml says what the kit cannot know: group,\n"
      "credits (lines), date, party, greetings, platforms (the players to put in, of linux,\n"
      "windows, dos and web; all by default) and screenshot_at (a moment as --from takes it;\n"
      "by default once the text has filled its band). What is not given is left out.\n"
      "Characters code page 437 lacks become '?', said in one warning.\n"
      "The same sources give the same zip, byte for byte, with the same kit and ffmpeg:\n"
      "fixed times (the release's date when it is YYYY-MM-DD), order and compression.\n"
      "An intro that flashes more than three times a second over a quarter of the screen\n"
      "(see retrace check) is refused unless --allow-flashes is given.\n"
      "On a terminal, each file is named as it is made, and the video shows its progress.\n"
      "Ctrl+C, SIGTERM, SIGHUP or SIGQUIT stops cleanly: nothing is left behind.\n" +
      std::string(kSourcesRule));
  cmd->callback([o, &status] { status = run_release(*o); });
}

}  // namespace retrace
