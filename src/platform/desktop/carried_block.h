#pragma once
// The block a desktop player carries in its room, checked before it plays:
// the one start of both windows' mains.
#include <string>
#include <vector>

#include "core/intro_data.h"

namespace retrace {

// Takes the room's block into `block`. False, with the lines to report, when
// the room is empty (`export_command` says how to write one in) or the block
// breaks a limit; each line starts with `program`'s name.
bool take_carried_block(IntroData& block, const std::string& program,
                        const std::string& export_command, std::vector<std::string>& lines);

}  // namespace retrace
