#pragma once
// Handles some signals for as long as the object lives, then puts back the
// handling it replaced.
#include <signal.h>

#include <span>
#include <vector>

namespace retrace {

// The signals that ask a program to end: Ctrl+C and kill's default.
inline constexpr int kEndSignals[] = {SIGINT, SIGTERM};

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

}  // namespace retrace
