#include <cstdio>
#include <string>
#include <vector>

#include "formats/player_image.h"
#include "kit/commands.h"
#include "kit/exporters.h"

// The prebuilt web player page, embedded by the build (empty when it was
// built without emscripten).
extern "C" const unsigned char retrace_web_image[], retrace_web_image_end[];

namespace retrace {

int export_web(const IntroData& block, const ExportOptions& options) {
  const std::vector<uint8_t> page(retrace_web_image, retrace_web_image_end);
  if (page.empty()) {
    std::fprintf(stderr, "retrace export --web: not available in this build (built without emscripten)\n");
    return kExitFailed;
  }
  std::string error;
  if (!write_player(page, RoomEncoding::base64, block, options.output, 0644, error)) {
    std::fprintf(stderr, "retrace export --web: %s\n", error.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace retrace
