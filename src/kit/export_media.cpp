/*
 * Each exporter here ignores its block and options, prints to stderr that its option is not
 * available and returns 1, so no output file is written.
 */
#include <cstdio>

#include "kit/exporters.h"

namespace retrace {

int export_png(const IntroData&, const ExportOptions&) {
  std::fprintf(stderr, "retrace export --png: not available in this build\n");
  return 1;
}
int export_gif(const IntroData&, const ExportOptions&) {
  std::fprintf(stderr, "retrace export --gif: not available in this build\n");
  return 1;
}
int export_video(const IntroData&, const ExportOptions&) {
  std::fprintf(stderr, "retrace export --video: not available in this build\n");
  return 1;
}

}  // namespace retrace
