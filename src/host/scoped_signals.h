#pragma once
// Handles some signals for as long as the object lives, then puts back the
// handling it replaced.
#include <signal.h>

#include <optional>
#include <span>
#include <vector>

namespace retrace {

// The signals that ask a player to end: Ctrl+C and kill's default.
inline constexpr int kEndSignals[] = {SIGINT, SIGTERM};

// The signals that stop a command that writes: those two, a closed
// terminal and Ctrl+\. Each ends it the same way: nothing half written is
// left, and the status is 128 + the signal.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

class ScopedSignals {
 public:
  // `handler` may be SIG_IGN. It runs with no other signal blocked and
  // without SA_RESTART: a read, write or wait it interrupts fails with
  // EINTR instead of carrying on, so a loop blocked there sees it at once.
  ScopedSignals(std::span<const int> signals, void (*handler)(int));
  ~ScopedSignals();
  ScopedSignals(const ScopedSignals&) = delete;
  ScopedSignals& operator=(const ScopedSignals&) = delete;

 private:
  struct Replaced {
    int signal_number;
    struct sigaction action;
  };
  std::vector<Replaced> replaced_;
};

// Catches kStopSignals while it lives and remembers the first one, so that
// work stops at its next check and cleans up. Outputs are never committed
// once one has come (host/files.h).
class StopSignals {
 public:
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  static int caught();  // 0, or the first signal that came

 private:
  std::optional<ScopedSignals> signals_;
};

// "Ctrl+C (SIGINT)", "SIGTERM", ...: how a message names the signal.
const char* signal_name(int signal_number);

}  // namespace retrace
