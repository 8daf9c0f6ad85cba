#pragma once
// Each retrace subcommand adds itself to the command line here.
#include <CLI/CLI.hpp>
#include <string>

#include "core/intro_data.h"
#include "host/exit_status.h"

namespace retrace {

void add_check_command(CLI::App& app, int& status);
void add_trace_command(CLI::App& app, int& status);
void add_font_command(CLI::App& app, int& status);
void add_export_command(CLI::App& app, int& status);
void add_build_command(CLI::App& app, int& status);
void add_unpack_command(CLI::App& app, int& status);
void add_play_command(CLI::App& app, int& status);
// Hidden: the bash and zsh completion scripts, made from the commands above.
void add_completion_command(CLI::App& app, int& status);

// Reads and checks the block file a command was given; on failure prints
// every problem on stderr, one line each, and returns false (the command
// then ends with kExitFailed).
bool load_block_or_report(const std::string& path, IntroData& block);

}  // namespace retrace
