#include "formats/block_file.h"

#include <cstring>
#include <vector>

#include "formats/block_check.h"
#include "host/files.h"

namespace retrace {

bool load_block(const std::string& path, IntroData& block, std::string& error) {
  std::vector<uint8_t> bytes;
  // Reading stops a byte past a block's size: a longer file is refused
  // without being read in full.
  const ReadResult read = read_file(path, kIntroDataSize + 1, bytes, error);
  if (read.error == ReadError::too_large) {
    error = shown_path(path) + ": size: more than " + std::to_string(kIntroDataSize) +
            " bytes, must be exactly " + std::to_string(kIntroDataSize);
  }
  if (!read) return false;
  const std::vector<std::string> problems = check_block(bytes.data(), bytes.size());
  if (!problems.empty()) {
    error.clear();
    for (const std::string& p : problems)
      error += (error.empty() ? "" : "\n") + shown_path(path) + ": " + p;
    return false;
  }
  std::memcpy(&block, bytes.data(), sizeof block);
  return true;
}

}  // namespace retrace
