// retrace export --exe, --web, --dos and --windows: a prebuilt player with the block
// put into its one block room. The images are built with the kit and
// embedded in it, so no compiler is needed here.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "formats/player_image.h"
#include "kit/exporters.h"

// The native, DOS and Windows players with empty rooms, and the web
// player's page (empty when the kit was built without emscripten).
extern "C" const unsigned char retrace_window_image[], retrace_window_image_end[];
extern "C" const unsigned char retrace_web_image[], retrace_web_image_end[];
extern "C" const unsigned char retrace_dos_image[], retrace_dos_image_end[];
extern "C" const unsigned char retrace_windows_image[], retrace_windows_image_end[];

namespace retrace {

namespace {

struct Player {
  const unsigned char* image;
  const unsigned char* image_end;
  RoomEncoding encoding;
  unsigned mode;            // the written file's permission bits
  const char* prefix;       // starts each error line
  const char* unavailable;  // said when the image is empty; null when it never is
};

// In the order of PlayerKind. The DOS player's errors have no command
// prefix yet.
constexpr Player kPlayers[] = {
    {retrace_window_image, retrace_window_image_end, RoomEncoding::raw, 0755,
     "retrace export --exe: ", nullptr},
    {retrace_web_image, retrace_web_image_end, RoomEncoding::base64, 0644,
     "retrace export --web: ", "not available in this build (built without emscripten)"},
    {retrace_dos_image, retrace_dos_image_end, RoomEncoding::raw, 0644, "", nullptr},
    {retrace_windows_image, retrace_windows_image_end, RoomEncoding::raw, 0644,
     "retrace export --windows: ", nullptr},
};
static_assert(std::size(kPlayers) == static_cast<size_t>(PlayerKind::kWindows) + 1);

}  // namespace

int export_player(PlayerKind kind, const IntroData& block, const ExportOptions& options) {
  const Player& player = kPlayers[static_cast<int>(kind)];
  const std::vector<uint8_t> image(player.image, player.image_end);
  if (image.empty() && player.unavailable) {
    std::fprintf(stderr, "%s%s\n", player.prefix, player.unavailable);
    return kExitFailed;
  }
  std::string error;
  if (!write_player(image, player.encoding, block, options.output, player.mode, error)) {
    std::fprintf(stderr, "%s%s\n", player.prefix, error.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace retrace
