#pragma once
// A block read from a file and checked before anything uses it.
#include <string>

#include "core/intro_data.h"

namespace retrace {

// Reads and checks a block file. On failure `error` holds the whole message
// (one or more lines, each prefixed with the file name).
bool load_block(const std::string& path, IntroData& block, std::string& error);

}  // namespace retrace
