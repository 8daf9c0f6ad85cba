#include <cstdio>

#include "kit/exporters.h"

namespace retrace {

int export_web(const IntroData&, const ExportOptions&) {
  std::fprintf(stderr, "retrace export --web: not available in this build\n");
  return 1;
}

}  // namespace retrace
