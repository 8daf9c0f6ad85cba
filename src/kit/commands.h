#pragma once
// Each retrace subcommand adds itself to the command line here.
#include <CLI/CLI.hpp>
#include <string>

#include "core/intro_data.h"
#include "formats/manifest.h"
#include "host/exit_status.h"
#include "host/files.h"

namespace retrace {

void add_check_command(CLI::App& app, int& status);
void add_trace_command(CLI::App& app, int& status);
void add_font_command(CLI::App& app, int& status);
void add_export_command(CLI::App& app, int& status);
void add_build_command(CLI::App& app, int& status);
void add_unpack_command(CLI::App& app, int& status);
void add_play_command(CLI::App& app, int& status);
void add_info_command(CLI::App& app, int& status);
void add_new_command(CLI::App& app, int& status);
void add_release_command(CLI::App& app, int& status);

// How every command that takes a BLOCK describes it, and the rule that
// tells sources from a block, for the commands' footers.
inline constexpr const char* kBlockArgument =
    "the intro: a block file, or its sources (a folder holding intro.toml, or a manifest "
    "named *.toml)";
inline constexpr const char* kSourcesRule =
    "BLOCK may be the sources: a folder holding intro.toml, or a name ending in .toml, is\n"
    "built in memory with the checks and messages of retrace build (no block file is\n"
    "written); any other name is read as a block file.";

// check's and info's look at the flashes of one pass of the intro.
inline constexpr const char* kFlashRule =
    "Every frame of one pass (to the end of the first pass of the text) is looked at for\n"
    "flashes that may trigger seizures (the thresholds of WCAG 2.3.1): more than three in\n"
    "any one second, a flash being a pair of opposing changes in relative luminance of 10%\n"
    "or more with the darker state below 0.80, or of a saturated red, over a quarter of the\n"
    "screen or more. Simply measured: a change counts when a quarter of the screen's pixels\n"
    "change that much, in the same direction, from one frame to the next. Each finding is a\n"
    "warning on stderr (where, when, how often) and leaves the exit status as it is.\n";

// What the exit status says, for `retrace --help` and the commands that
// take no BLOCK (the others' help inherits it with the BLOCK paragraph).
inline constexpr const char* kExitStatusText =
    "Exit status, for every command:\n"
    "  0    success (play: also when the window is closed, or on Ctrl+C or SIGTERM)\n"
    "  1    bad input or failed work: one line per problem naming the file, field or value;\n"
    "       no output file is left behind, whole or partial\n"
    "  2    bad command line\n"
    "  128+N  a command that writes, stopped by signal N: 130 Ctrl+C (SIGINT), 143 SIGTERM,\n"
    "         129 SIGHUP, 131 SIGQUIT; nothing half written is left";

// Every line a command prints on stderr starts with its name:
// "retrace build: intro.toml:12: ...". `lines` may hold several.
void report(const std::string& command, const std::string& lines);

// Hidden: the bash and zsh completion scripts, made from the commands above.
void add_completion_command(CLI::App& app, int& status);

// Reads and checks the block file a command was given; on failure prints
// every problem on stderr, one line each, and returns false (the command
// then ends with kExitFailed).
bool load_block_or_report(const std::string& command, const std::string& path, IntroData& block);

// Writes `files` into `folder` together (FolderFiles): all of them, or the
// folder as it was when one cannot be written or a stop signal comes (gone
// again, if this command made it).
bool write_files_together(Folder& folder, const std::vector<SourceFile>& files, AtLink at_link,
                          std::string& error);

}  // namespace retrace
