#include "kit/commands.h"

#include <cstdio>

#include "formats/block_file.h"

namespace retrace {

bool load_block_or_report(const std::string& path, IntroData& block) {
  std::string error;
  if (load_block(path, block, error)) return true;
  std::fprintf(stderr, "%s\n", error.c_str());
  return false;
}

}  // namespace retrace
