#pragma once
// The exit statuses of the kit and the Linux players.

namespace retrace {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // bad input, or the work failed
inline constexpr int kExitUsage = 2;   // bad command line

// The status of a program that stopped because of `signal_number`, as a
// shell reports one the signal killed: 130 for SIGINT, 143 for SIGTERM.
constexpr int exit_status_for_signal(int signal_number) { return 128 + signal_number; }

}  // namespace retrace
