/*
 * Installs one handler for a list of signals and keeps each action it replaced for the destructor
 * to put back. StopSignals uses this with a handler that records into first_stop, which is shared
 * by the whole process and read through caught().
 */
#include "host/scoped_signals.h"

namespace retrace {

namespace {

volatile sig_atomic_t first_stop = 0;

extern "C" void caught_stop_signal(int signal_number) {
  // Ctrl+C followed by SIGTERM still reports SIGINT.
  if (first_stop == 0) first_stop = signal_number;
}

}  // namespace

ScopedSignals::ScopedSignals(std::span<const int> signals, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  replaced_.reserve(signals.size());
  for (const int s : signals) {
    Replaced old{s, {}};
    sigaction(s, &action, &old.action);
    replaced_.push_back(old);
  }
}

ScopedSignals::~ScopedSignals() {
  for (const Replaced& old : replaced_) sigaction(old.signal_number, &old.action, nullptr);
}

StopSignals::StopSignals() {
  // Before the handler can set it.
  first_stop = 0;
  signals_.emplace(kStopSignals, caught_stop_signal);
}

// The number outlasts the StopSignals object and is cleared when the next one is constructed.
int StopSignals::caught() { return first_stop; }

const char* signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "Ctrl+C (SIGINT)";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP (the terminal closed)";
    case SIGQUIT:
      return "Ctrl+\\ (SIGQUIT)";
    default:
      return "a signal";
  }
}

}  // namespace retrace
