/*
 * Defines the export command: parsing fills one shared set of options and marks the chosen format,
 * then a callback does the work. The callback first refuses a command line that does not suit the
 * format, before it reads anything, then loads the intro, checks the output against the intro's
 * own files and hands block and options to the exporter for that format. Tables indexed by the
 * format's number supply the flags, name endings and message wording, so the enum's order ties
 * them together.
 */
#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/player_image.h"
#include "host/files.h"
#include "host/paths.h"
#include "host/scoped_signals.h"
#include "kit/commands.h"
#include "kit/exporters.h"
#include "kit/flash_check.h"
#include "kit/intro_input.h"
#include "kit/intro_music.h"
#include "kit/number_options.h"
#include "kit/timeline.h"

namespace retrace {

namespace {

// The formats, in the order of their flags, with the name endings that say
// each (an output ending in another format's is a mistake).
enum Format { kLinux, kWeb, kDos, kWindows, kPng, kGif, kVideo, kFormats };

// One row per format; the first extension is the one usage_problem suggests when a name lacks a
// needed ending.
struct FormatInfo {
  const char* flag;
  const char* kind;                     // "a GIF", for messages
  std::vector<const char*> extensions;  // lower case, without the dot
};

const FormatInfo& format_info(int f) {
  // Rows are found by position alone, so they must stand in the order of Format; a new format
  // needs its row at the same place here and in `helps` below.
  static const FormatInfo kInfo[kFormats] = {
      {"--exe", "a Linux player", {"exe"}},
      {"--web", "a web page", {"html", "htm"}},
      {"--dos", "a DOS program", {"exe"}},
      {"--windows", "a Windows program", {"exe"}},
      {"--png", "a PNG picture", {"png"}},
      {"--gif", "a GIF", {"gif"}},
      {"--video", "a video", {"mp4", "mkv", "webm"}},
  };
  return kInfo[f];
}

// The options that apply to some formats only.
struct Applies {
  const char* option;
  std::vector<Format> formats;
  const char* what;  // what it does, for the refusal
};

// Each option named here must also be added to the export command, because usage_problem looks it
// up with get_option, which throws for a name CLI11 does not know. An option missing from this
// table is accepted with every format.
const std::vector<Applies>& option_rules() {
  static const std::vector<Applies> kRules = {
      {"--frame", {kPng}, "the frame --png writes"},
      {"--scale", {kPng}, "the size of the --png picture"},
      {"--key-at", {kPng, kGif, kVideo}, "keys for --png, --gif and --video"},
      {"--seconds", {kGif, kVideo}, "the length of --gif and --video recordings"},
      {"--lossless", {kVideo}, "how --video encodes"},
      {"--title",
       {kLinux, kWeb, kWindows},
       "the window or page title of --exe, --web and --windows players"},
      {"--from", {kGif, kVideo}, "the moment --gif and --video recordings start"},
      {"--flash-warning", {kWeb}, "the warning the --web page shows before the intro starts"},
  };
  return kRules;
}

// The comparison is exact and the table is in lower case, so `ext` must be too, without its dot.
// One ending can belong to several formats: "exe" fits --exe, --dos and --windows.
bool has_extension(int f, const std::string& ext) {
  for (const char* e : format_info(f).extensions) {
    if (ext == e) return true;
  }
  return false;
}

// Why `name` (its last part) is not one DOS runs under that name, or "":
// eight characters at most, then .EXE.
std::string dos_name_problem(const std::string& path) {
  const std::string name = base_name(path);
  // Splitting at the first dot makes a second dot part of the ending: A.B.EXE gives the stem "A"
  // and the ending "B.EXE", which is refused as longer than 3. Without a dot the whole name is the
  // stem.
  const size_t dot = name.find('.');
  const std::string stem = name.substr(0, dot),
                    ending = dot == std::string::npos ? "" : name.substr(dot + 1);
  // Spaces, dots and bytes outside ASCII fail here, but an empty part passes, which is why the
  // stem is tested for emptiness separately below.
  const auto allowed = [](const std::string& part) {
    for (const char c : part) {
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
      if (!ok) return false;
    }
    return true;
  };
  if (stem.empty() || stem.size() > 8 || ending.size() > 3 || !allowed(stem) || !allowed(ending)) {
    return "is not a DOS 8.3 name (at most 8 letters, digits or _-!#$%&'()@^`{}~, then .EXE,"
           " as INTRO.EXE): copied to DOS it gets a shortened name, or none";
  }
  // A name of valid shape can still end up here: INTRO.COM, or INTRO with no ending at all.
  if (lower_extension(name) != "exe") return "does not end in .EXE, so DOS will not run it";
  return "";
}

// What is wrong with the command line for format `f`, or "" when nothing is.
std::string usage_problem(int f, const CLI::App& cmd, const ExportOptions& o) {
  // What counts is whether the option was given, not its value, so spelling out a default with the
  // wrong format is refused as well. For example, --gif with --lossless stops here, since that
  // rule lists only kVideo.
  for (const Applies& rule : option_rules()) {
    if (cmd.get_option(rule.option)->count() == 0) continue;
    bool applies = false;
    for (Format g : rule.formats) applies = applies || g == f;
    if (!applies) {
      return std::string(rule.option) + " does not apply to " + format_info(f).flag + " (it sets " +
             rule.what + ")";
    }
  }
  // Frames are numbered from 1, so 0 can stand for "not given".
  if (f == kPng && o.frame == 0) return "--frame K is required";
  const std::string ext = lower_extension(o.output);
  // Only an ending that belongs to another format is a mistake here. With --gif, x.png finds --png
  // and is refused, x.exe names three flags joined by "and", and x.dat finds none and passes.
  if (!ext.empty() && !has_extension(f, ext)) {
    std::vector<const char*> others;
    for (int g = 0; g < kFormats; ++g) {
      if (g != f && has_extension(g, ext)) others.push_back(format_info(g).flag);
    }
    if (!others.empty()) {
      std::string flags = others[0];
      for (size_t i = 1; i < others.size(); ++i) flags += std::string(" and ") + others[i];
      return o.output + ": the name ends in ." + ext + ", the ending of " + flags + " files, but " +
             format_info(f).flag + " writes " + format_info(f).kind;
    }
  }
  // A browser opens a page, and Windows runs a program, by the name's ending.
  struct stat st {};
  // Something that exists but is not a regular file, such as /dev/null or a pipe, needs no ending.
  // When stat fails, as for a file yet to be made, `device` stays false and the name is held to
  // the rule.
  const bool device = ::stat(o.output.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  // With --web, "page" is refused and page.html suggested; "page.txt" passed the test above, as no
  // format claims .txt, but is refused here with page.txt.html as the suggestion. Standard output
  // has no name to judge.
  if ((f == kWeb || f == kWindows) && o.output != "-" && !device && !has_extension(f, ext)) {
    const std::string wanted = format_info(f).extensions[0];
    return o.output + ": " + (ext.empty() ? "the name has no ending" : "the name ends in ." + ext) +
           ", but " + format_info(f).flag + " writes " + format_info(f).kind + ", which needs ." +
           wanted + " for " + (f == kWeb ? "a browser to open it as a page" : "Windows to run it") +
           " (" + o.output + "." + wanted + ", say)";
  }
  // Reached only for formats that take a title, since the rules above have already refused --title
  // for the others.
  if (cmd.get_option("--title")->count() > 0) {
    const std::string problem = title_problem(o.title);
    if (!problem.empty()) return "--title: " + problem;
  }
  return "";
}

}  // namespace

void add_export_command(CLI::App& app, int& status) {
  auto* cmd = app.add_subcommand("export",
                                 "Write an intro as a standalone player, a picture or a recording");
  // The options are bound to these objects now but filled during parsing, after this function has
  // returned, so the callback's copies of the shared pointers keep them alive. `status` is held by
  // reference and must outlive the parse.
  auto o = std::make_shared<ExportOptions>();
  auto chosen = std::make_shared<std::vector<bool>>(kFormats, false);
  // Kept apart from the export options because the flag only asks for a warning; its text depends
  // on the flashes found once the block is loaded.
  auto warn = std::make_shared<bool>(false);
  auto* formats = cmd->add_option_group("format", "what to write (exactly one)");
  // Indexed by Format like the table above, so the order must match.
  const char* helps[kFormats] = {
      "a Linux player (x86-64) that plays the block like intro",
      "one self-contained HTML page that plays the block in a browser",
      "a DOS program (MZ .EXE) for a 386 or better with VGA",
      "a Windows program (.exe, x86-64) for Windows 10 or later",
      "the frame --frame K as a PNG picture",
      "an animated GIF of the intro as a viewer sees it, 640 x 480, 50 fps",
      "a video (.mp4, .mkv or .webm) through ffmpeg, at 70.086 fps",
  };
  for (int f = 0; f < kFormats; ++f) {
    // `f` is captured by value, so each flag marks its own slot instead of sharing the loop's
    // counter.
    formats->add_flag_callback(
        format_info(f).flag, [chosen, f] { (*chosen)[f] = true; }, helps[f]);
  }
  // Exactly one format must be given, or parsing fails; the callback relies on this when it
  // searches `chosen`.
  formats->require_option(1);
  cmd->add_option("BLOCK", o->block_path, kBlockArgument)->required();
  cmd->add_option("-o,--output", o->output,
                  "the file to write; - for standard output (not a terminal: binary data;"
                  " a video there is Matroska)")
      ->required();
  cmd->add_option("--frame", o->frame, "png: the retrace number, as trace numbers frames")
      ->check(frame_number("a frame number (frames are numbered from 1, as trace numbers them)"));
  cmd->add_flag("--scale", o->scale,
                "png: a crisp 4:3 RGB picture, 1600 x 1200, instead of 320 x 200 indexed");
  add_key_at_option(*cmd, o->key_at,
                    "png, gif, video: a keystroke as retrace N returns, as in trace");
  cmd->add_option("--seconds", o->seconds, "gif, video: the length to record (at most 3600)")
      ->check(seconds_length());
  cmd->add_flag("--lossless", o->lossless, "video: an exact, lossless copy of every frame");
  cmd->add_option(
      "--title", o->title,
      "exe, web, windows: the title of the player's window or page (default: the sources' "
      "name, else Retrace)");
  cmd->add_option("--from", o->from,
                  "gif, video: record from this moment: opening, wipe, reveal, scroller, or a "
                  "retrace number K as trace numbers them")
      ->type_name("WHEN");
  cmd->add_flag("--flash-warning", *warn,
                "web: a photosensitivity warning, saying where the intro flashes, shown until a "
                "click, tap or key starts it");
  cmd->footer(
      "Recordings (--gif, --video) start with the intro and by default cover the opening,\n"
      "the wipe, the reveal and one full cycle of the text, or run to the key that ends the\n"
      "intro when --key-at keys end it, however late; --seconds S sets the length.\n"
      "--from WHEN starts them at that retrace instead (the intro still plays from its start,\n"
      "unseen, so the frames are those of a whole run): --seconds S then counts from there,\n"
      "and the default length ends one full cycle of the text after the scroller starts, or\n"
      "after WHEN if that is later.\n"
      "GIF timing: GIF delays are whole hundredths of a second and browsers slow down\n"
      "delays under 2/100 s, so a GIF cannot show 70.086 frames a second. The GIF shows\n"
      "50 frames a second (2/100 s each), each the retrace on screen at that moment, so\n"
      "everything moves at its real speed but about 2 retraces in 7 are not shown. Colours\n"
      "are exact (each frame carries the DAC's palette); pixels are doubled across and\n"
      "shown 2 or 3 times down (nearest neighbour, 4:3).\n"
      "Video: every retrace at 70.086 fps, 1600 x 1200 (each pixel 5 x 6), through the\n"
      "ffmpeg program; .mp4 and .mkv use H.264, .webm VP9; --lossless keeps every pixel\n"
      "exact (H.264 RGB at qp 0, VP9 lossless).\n"
      "--web writes a page that starts at once, or, for an intro with music, at a click, tap\n"
      "or key. An intro that fails the flash check (see retrace check) gets its warning on\n"
      "stderr; --flash-warning puts a photosensitivity warning in the page instead, shown\n"
      "until a click, tap or key starts the intro (and its music).\n"
      "Players (--exe, --web, --windows) show --title as their window or page title (UTF-8, at "
      "most\n"
      "255 bytes), else \"Retrace\".\n"
      "An option that does not apply to the format, an output name ending in another\n"
      "format's ending (--gif -o x.png), or a --windows or --web name without its own (.exe,\n"
      ".html), is refused (status 2); --dos warns at a name that is not DOS's 8.3 with .EXE.\n"
      "Long exports show a progress bar when stderr is a terminal. Ctrl+C, SIGTERM, SIGHUP\n"
      "or SIGQUIT stops cleanly: nothing is written, status 128 + the signal (130 for\n"
      "Ctrl+C, 143 for SIGTERM). An output that is one of the intro's files is refused.\n" +
      std::string(kSourcesRule));
  cmd->callback([cmd, o, chosen, warn, &status] {
    // require_option(1) ensures one slot is set, so the search stops below kFormats and
    // format_info stays inside its table.
    int f = 0;
    while (f < kFormats && !(*chosen)[f]) ++f;
    const std::string command = std::string("retrace export ") + format_info(f).flag;
    const std::string problem = usage_problem(f, *cmd, *o);
    if (!problem.empty()) {
      report(command, problem);
      status = kExitUsage;
      return;
    }
    // Declared before the loading and alive until the callback returns, so it spans reading the
    // intro, the flash check and the export.
    StopSignals stop;
    IntroData block;
    IntroInput input;
    if (!load_intro_or_report(command, o->block_path, block, &input)) {
      status = kExitFailed;
      return;
    }
    std::string error;
    // The list needs what loading put in `input`, and the check must come before any exporter
    // opens the output, or an intro could be overwritten by its own export.
    InputFiles inputs;
    add_inputs(o->block_path, input, inputs);
    if (!inputs.check_output(o->output, error)) {
      report(command, error);
      status = kExitFailed;
      return;
    }
    // The exporters get only the block and the options, so the name and music found while loading
    // travel in the options.
    o->name = input.name;
    o->music = input.music;
    switch (f) {
      case kLinux:
        status = export_player(PlayerKind::kLinux, block, *o);
        break;
      case kWeb: {
        // The flash check's warning, in the page when asked for, else on
        // stderr as check says it.
        const Timeline t = intro_timeline(block);
        // Looked for whether or not --flash-warning was given, as the findings go either into the
        // page or to stderr.
        const std::vector<FlashFinding> flashes = intro_flashes(block, t);
        // Has to be set before export_player, which receives it through the options.
        if (*warn) o->flash_warning = photosensitivity_warning(flashes, t);
        status = export_player(PlayerKind::kWeb, block, *o);
        // The findings are printed only once the page has been written, so a failed export is not
        // followed by advice about its flashes. They leave the status at success.
        if (status == kExitOk && !*warn) {
          for (const FlashFinding& flash : flashes) report(command, flash_warning(flash, t));
          if (!flashes.empty())
            report(command, "--flash-warning shows a warning in the page before the intro starts");
        }
        break;
      }
      case kDos:
        status = export_player(PlayerKind::kDos, block, *o);
        // Only a warning, after the file is written: the status stays kExitOk, and the file can
        // still be renamed. Standard output has no file name to check.
        if (status == kExitOk && o->output != "-") {
          const std::string dos = dos_name_problem(o->output);
          if (!dos.empty()) report(command, o->output + ": warning: the name " + dos);
        }
        break;
      case kWindows:
        status = export_player(PlayerKind::kWindows, block, *o);
        break;
      case kPng:
        status = export_png(block, *o);
        break;
      case kGif:
        status = export_gif(block, *o);
        break;
      // Exactly one format is chosen and the others have their cases, so this is kVideo.
      default:
        status = export_video(block, *o);
    }
  });
}

}  // namespace retrace
