// intro: plays the block it carries in a window. Its command line is ignored
// (its own name only labels its error messages: exported players have
// names of their own).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/exit_status.h"
#include "platform/block_room.h"
#include "platform/desktop/carried_block.h"
#include "platform/sdl/sdl_window.h"

int main(int argc, char** argv) {
  const char* slash = argc > 0 && argv[0] != nullptr ? std::strrchr(argv[0], '/') : nullptr;
  const std::string name = argc > 0 && argv[0] != nullptr && *argv[0] != 0
                               ? (slash != nullptr ? slash + 1 : argv[0])
                               : "intro";
  static retrace::IntroData block;
  std::vector<std::string> problems;
  if (!retrace::take_carried_block(block, name, "retrace export --exe BLOCK -o FILE", problems)) {
    for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    return retrace::kExitFailed;
  }
  retrace::WindowOptions options;
  options.program = name;
  options.title = retrace::block_room_title();
  return retrace::play_in_window(block, options);
}
