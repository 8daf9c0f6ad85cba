#include <cstdio>

#include "kit/exporters.h"

namespace retrace {

int export_exe(const IntroData&, const ExportOptions&) {
  std::fprintf(stderr, "retrace export --exe: not available in this build\n");
  return 1;
}

}  // namespace retrace
