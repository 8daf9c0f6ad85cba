#include <cstdio>

#include "kit/exporters.h"

namespace retrace {

int export_dos(const IntroData&, const ExportOptions&) {
  std::fprintf(stderr, "retrace export --dos: not available in this build\n");
  return 1;
}

}  // namespace retrace
