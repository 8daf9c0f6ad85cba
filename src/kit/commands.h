#pragma once
// Each retrace subcommand adds itself to the command line here.
#include <CLI/CLI.hpp>

namespace retrace {

// Exit statuses shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // bad input, or the work failed
inline constexpr int kExitUsage = 2;   // bad command line

void add_check_command(CLI::App& app, int& status);
void add_trace_command(CLI::App& app, int& status);
void add_font_command(CLI::App& app, int& status);
void add_export_command(CLI::App& app, int& status);
void add_build_command(CLI::App& app, int& status);
void add_unpack_command(CLI::App& app, int& status);
void add_play_command(CLI::App& app, int& status);

}  // namespace retrace
