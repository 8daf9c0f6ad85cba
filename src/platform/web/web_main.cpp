// The web page's entry: takes the block out of the page and plays it.
#include <emscripten.h>

#include "core/run_intro.h"
#include "platform/block_room_layout.h"
#include "platform/web/web_platform.h"

// The page takes the block, and the title after it in the room, from its text.
EM_JS(int, page_load_block, (uint8_t * block, int size, int title_size),
      { return retrace_page.loadBlock(block, size, title_size); });

#ifdef RETRACE_WEB_MUSIC
// An intro with music starts at a gesture, which lets the page make sound
// (music.js): its start screen until then.
EM_ASYNC_JS(void, page_music_start, (), { await retrace_music.start(); });
#endif

namespace {

retrace::IntroData block;
retrace::PlayerState state;
retrace::WebPlatform platform;

}  // namespace

// page.js reports each keystroke here, for the platform's keyboard buffer.
extern "C" EMSCRIPTEN_KEEPALIVE void retrace_keystroke() { platform.press_key(); }

int main() {
  if (page_load_block(reinterpret_cast<uint8_t*>(&block), sizeof block,
                      static_cast<int>(retrace::kTitleRoomBytes)) == 0) {
    return 0;
  }
#ifdef RETRACE_WEB_MUSIC
  page_music_start();
#endif
  retrace::run_intro(state, platform, block);
  return 0;
}
