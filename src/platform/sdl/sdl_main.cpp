// intro: plays the block it carries in a window. Its command line is ignored
// (its own name only labels its error messages: exported players have
// names of their own).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/block_check.h"
#include "host/exit_status.h"
#include "platform/block_room.h"
#include "platform/sdl/window_player.h"

int main(int argc, char** argv) {
  const char* slash = argc > 0 && argv[0] != nullptr ? std::strrchr(argv[0], '/') : nullptr;
  const std::string name = argc > 0 && argv[0] != nullptr && *argv[0] != 0
                               ? (slash != nullptr ? slash + 1 : argv[0])
                               : "intro";
  // An empty room, and any block that breaks a limit, is refused rather than played.
  if (retrace::block_room_is_empty()) {
    std::fprintf(stderr,
                 "%s: this player carries no block (its room is empty); "
                 "write one in with retrace export --exe BLOCK -o FILE\n",
                 name.c_str());
    return retrace::kExitFailed;
  }
  const std::vector<std::string> problems =
      retrace::check_block(retrace_block_room.block, retrace::kIntroDataSize);
  if (!problems.empty()) {
    for (const std::string& p : problems)
      std::fprintf(stderr, "%s: the block it carries: %s\n", name.c_str(), p.c_str());
    return retrace::kExitFailed;
  }
  static retrace::IntroData block;
  retrace::take_block_room(block);
  retrace::WindowOptions options;
  options.program = name;
  options.title = retrace::block_room_title();
  return retrace::play_in_window(block, options);
}
