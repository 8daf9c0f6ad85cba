#include <cstdio>
#include <string>
#include <vector>

#include "formats/player_image.h"
#include "kit/exporters.h"

// The native player with an empty block room, built with the kit.
extern "C" const unsigned char retrace_window_image[], retrace_window_image_end[];

namespace retrace {

int export_exe(const IntroData& block, const ExportOptions& options) {
  const std::vector<uint8_t> image(retrace_window_image, retrace_window_image_end);
  std::string error;
  if (!write_player(image, RoomEncoding::raw, block, options.output, 0755, error)) {
    std::fprintf(stderr, "retrace export --exe: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace retrace
