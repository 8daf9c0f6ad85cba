// `retrace export --dos`: the prebuilt DOS player with the block put into
// its one block room. The image is built with the kit, so no compiler is
// needed here.
#include <cstdio>
#include <string>
#include <vector>

#include "formats/player_image.h"
#include "kit/exporters.h"

extern "C" const unsigned char retrace_dos_image[], retrace_dos_image_end[];

namespace retrace {

int export_dos(const IntroData& block, const ExportOptions& options) {
  const std::vector<uint8_t> image(retrace_dos_image, retrace_dos_image_end);
  std::string error;
  if (!write_player(image, RoomEncoding::raw, block, options.output, 0644, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace retrace
