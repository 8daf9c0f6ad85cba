#pragma once
// The check of the limits an intro block must keep (core/block_limits.h).
// The player trusts its block (a broken limit would make it read or write
// outside its buffers), so every way a block enters a program passes
// through here first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/intro_data.h"

namespace retrace {

// One line per broken limit, each naming the field, its offset, the value
// found and the limit. Empty when the block is valid.
std::vector<std::string> check_block(const uint8_t* bytes, size_t size);

// One line describing a valid block.
std::string block_summary(const IntroData& block);

// Where the text ends: the index of the first 0xE7 in scroll_text, or 4096.
size_t text_length(const IntroData& block);

// The balls: positions before the end mark, at most kMaxBalls.
size_t ball_count(const IntroData& block);

// The message's bytes before its "$" (all of them when there is none).
size_t message_length(const IntroData& block);

}  // namespace retrace
