#include "kit/outcome.h"

#include <cstdio>

#include "host/exit_status.h"
#include "host/scoped_signals.h"
#include "kit/commands.h"

namespace retrace {

int stopped(const char* command) {
  const int s = StopSignals::caught();
  std::fprintf(stderr, "%s: stopped by %s; nothing written\n", command, signal_name(s));
  return exit_status_for_signal(s);
}

int failed(const char* command, const std::string& lines) {
  if (StopSignals::caught()) return stopped(command);
  report(command, lines);
  return kExitFailed;
}

bool stop_asked() { return StopSignals::caught() != 0; }

}  // namespace retrace
