// Writes the test block to a file: the intro's block until the stored one
// is built.
#include <cstdio>
#include <string>

#include "formats/files.h"
#include "support/test_block.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string error;
  if (!retrace::save_file(argv[1], retrace::testing::block_bytes(*retrace::testing::make_test_block()), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
