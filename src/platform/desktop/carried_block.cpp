#include "platform/desktop/carried_block.h"

#include "formats/block_check.h"
#include "platform/block_room.h"

namespace retrace {

bool take_carried_block(IntroData& block, const std::string& program,
                        const std::string& export_command, std::vector<std::string>& lines) {
  // An empty room, and any block that breaks a limit, is refused rather than played.
  if (block_room_is_empty()) {
    lines.push_back(program +
                    ": this player carries no block (its room is empty); write one in with " +
                    export_command);
    return false;
  }
  for (const std::string& p : check_block(block_room_bytes(), kIntroDataSize))
    lines.push_back(program + ": the block it carries: " + p);
  if (!lines.empty()) return false;
  take_block_room(block);
  return true;
}

}  // namespace retrace
