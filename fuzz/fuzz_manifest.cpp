// Arbitrary bytes as intro.toml, beside copies of our stored intro's other
// sources. A refused manifest must say why; a build that succeeds must give
// a block the check passes, and unpacking that block and building the
// result again must give the same block back.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/block_check.h"
#include "formats/manifest.h"
#include "fuzz_check.h"

namespace {

namespace fs = std::filesystem;
using retrace::fuzz::fail;

fs::path g_sources;   // intro.toml (the input) and the stored intro's other files
fs::path g_unpacked;  // what unpack wrote, built again

void remove_dirs() {
  std::error_code ignored;
  fs::remove_all(g_sources, ignored);
  fs::remove_all(g_unpacked, ignored);
}

fs::path make_dir() {
  std::string name = (fs::temp_directory_path() / "retrace-fuzz-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) fail("cannot make a temporary folder");
  return name;
}

void write(const fs::path& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) fail("cannot write a source file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_sources = make_dir();
  g_unpacked = make_dir();
  std::atexit(remove_dirs);
  for (const auto& entry : fs::directory_iterator(RETRACE_CONTENT_DIR)) {
    if (entry.path().filename() != retrace::kManifestName)
      fs::copy_file(entry.path(), g_sources / entry.path().filename());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrace;
  write(g_sources / kManifestName, data, size);
  IntroData block;
  std::vector<std::string> errors, warnings;
  const bool built =
      build_from_manifest((g_sources / kManifestName).string(), block, errors, warnings);
  for (const auto& e : errors) {
    if (e.empty()) fail("an empty error line");
  }
  if (!built) {
    if (errors.empty()) fail("a refused manifest with no message");
    return 0;
  }
  if (!errors.empty()) fail("a build that succeeded with errors");
  const auto* bytes = reinterpret_cast<const uint8_t*>(&block);
  if (!check_block(bytes, sizeof block).empty()) fail("a built block that the check refuses");

  std::vector<SourceFile> files;
  std::string error;
  if (!unpack_sources(block, files, error)) fail("a built block that cannot be unpacked");
  for (const auto& f : files) {
    if (f.name.empty() || f.name.find('/') != std::string::npos)
      fail("an unpacked file name with a folder");
    write(g_unpacked / f.name, f.bytes.data(), f.bytes.size());
  }
  IntroData again;
  errors.clear();
  if (!build_from_manifest((g_unpacked / kManifestName).string(), again, errors, warnings)) {
    fail("unpacked sources that do not build");
  }
  if (std::memcmp(&again, &block, sizeof block) != 0) fail("unpack and build changed the block");
  return 0;
}
