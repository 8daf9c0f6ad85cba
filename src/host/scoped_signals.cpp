#include "host/scoped_signals.h"

namespace retrace {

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

}  // namespace retrace
