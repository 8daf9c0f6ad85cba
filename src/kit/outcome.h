#pragma once
// How a command that writes ends when it cannot finish: one line and
// status 1, or, once a stop signal has come, the stop's own line and
// 128 + the signal (nothing it was writing is left behind).
#include <string>

namespace retrace {

// "COMMAND: stopped by SIGNAL; nothing written"; returns 128 + the signal.
int stopped(const char* command);

// `lines` (one or more, each after the command's name, as report() prints
// them) and status 1, unless a stop signal came: then what stopped() says.
int failed(const char* command, const std::string& lines);

// Whether a stop signal has come.
bool stop_asked();

}  // namespace retrace
