// retrace export --exe, --web, --dos and --windows: a prebuilt player with the block
// put into its one block room. The images are built with the kit and
// embedded in it, so no compiler is needed here.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "formats/player_image.h"
#include "host/files.h"
#include "kit/dos_music.h"
#include "kit/exporters.h"
#include "kit/intro_music.h"
#include "kit/outcome.h"
#include "kit/page_music.h"
#include "kit/page_warning.h"
#include "kit/timeline.h"
#include "platform/desktop/carried_music.h"

// The Linux, DOS and Windows players with empty rooms, and the web
// player's page (empty when the kit was built without emscripten).
extern "C" const unsigned char linux_player_image[], linux_player_image_end[];
extern "C" const unsigned char web_page_image[], web_page_image_end[];
// The page with the music code, for an intro with music.
extern "C" const unsigned char web_music_page_image[], web_music_page_image_end[];
extern "C" const unsigned char dos_player_image[], dos_player_image_end[];
// The DOS player with the Sound Blaster music, for intros with [music].
extern "C" const unsigned char dos_music_player_image[], dos_music_player_image_end[];
extern "C" const unsigned char windows_player_image[], windows_player_image_end[];

namespace retrace {

namespace {

struct Player {
  const unsigned char* image;
  const unsigned char* image_end;
  RoomEncoding encoding;
  OutputKind kind;          // binary or text, and a new file's permission bits
  bool titled;              // its room holds a title (DOS has no window to show one)
  const char* command;      // starts each line it prints
  const char* unavailable;  // said when the image is empty; null when it never is
};

// In the order of PlayerKind.
constexpr Player kPlayers[] = {
    {linux_player_image,
     linux_player_image_end,
     RoomEncoding::raw,
     {true, 0755},
     true,
     "retrace export --exe",
     nullptr},
    {web_page_image,
     web_page_image_end,
     RoomEncoding::base64,
     {false, 0644},
     true,
     "retrace export --web",
     "not available in this build (built without emscripten)"},
    {dos_player_image,
     dos_player_image_end,
     RoomEncoding::raw,
     {true, 0644},
     false,
     "retrace export --dos",
     nullptr},
    {windows_player_image,
     windows_player_image_end,
     RoomEncoding::raw,
     {true, 0644},
     true,
     "retrace export --windows",
     nullptr},
};
static_assert(std::size(kPlayers) == static_cast<size_t>(PlayerKind::kWindows) + 1);

// --title, else the intro's name; "" leaves the player's own default
// ("Retrace").
std::string player_title(const ExportOptions& options) {
  return !options.title.empty() ? options.title : options.name;
}

}  // namespace

int export_player(PlayerKind kind, const IntroData& block, const ExportOptions& options) {
  const Player& player = kPlayers[static_cast<int>(kind)];
  const char* command = options.command.empty() ? player.command : options.command.c_str();
  std::vector<uint8_t> image(player.image, player.image_end);
  if (image.empty() && player.unavailable) {
    return failed(command, player.unavailable);
  }
  // The desktop players carry the module after their image, and its start
  // on the timeline of a run without keys.
  if (kind == PlayerKind::kLinux || kind == PlayerKind::kWindows) {
    if (const std::optional<IntroMusic> m = intro_music(options.music, block)) {
      const auto bytes = m->module.bytes();
      append_music(image, std::vector<uint8_t>(bytes.begin(), bytes.end()), m->retrace);
    }
  }
  std::string error;
  if (kind == PlayerKind::kDos && options.music) {
    // The music as the intro's own timeline places it (no keys).
    const std::optional<IntroMusic> music = intro_music(options.music, intro_timeline(block));
    DosMusic samples;
    if (!music) error = "cannot be read: out of memory";
    if (!music || !render_dos_music(music->module, samples, error))
      return failed(command, options.music->path + ": " + error);
    image.assign(dos_music_player_image, dos_music_player_image_end);
    append_dos_music(image, samples, music->retrace);
  }
  // The page carries the module in its text, and its start on the timeline
  // of a run without keys; a silent intro's page is the page as built.
  if (const std::optional<IntroMusic> m = intro_music(options.music, block);
      m && kind == PlayerKind::kWeb) {
    image.assign(web_music_page_image, web_music_page_image_end);
    if (!put_page_music(image, m->module.bytes(), m->retrace, error)) return failed(command, error);
  }
  const std::string title = player.titled ? player_title(options) : "";
  if (kind == PlayerKind::kWeb && !options.flash_warning.empty() &&
      !put_page_warning(image, title.empty() ? "Retrace" : title, options.flash_warning, error))
    return failed(player.command, error);
  if (!write_player(image, player.encoding, block, title, options.output, player.kind, error))
    return failed(command, error);
  return kExitOk;
}

}  // namespace retrace
