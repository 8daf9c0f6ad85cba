#include "kit/commands.h"

#include <cstdio>

#include "formats/block_file.h"
#include "kit/outcome.h"

namespace retrace {

void report(const std::string& command, const std::string& lines) {
  size_t at = 0;
  do {
    const size_t end = lines.find('\n', at);
    const std::string line = lines.substr(at, end == std::string::npos ? end : end - at);
    std::fprintf(stderr, "%s: %s\n", command.c_str(), line.c_str());
    at = end == std::string::npos ? end : end + 1;
  } while (at != std::string::npos);
}

bool load_block_or_report(const std::string& command, const std::string& path, IntroData& block) {
  std::string error;
  if (load_block(path, block, error)) return true;
  report(command, error);
  return false;
}

bool write_files_together(const Folder& folder, const std::vector<SourceFile>& files,
                          AtLink at_link, std::string& error) {
  FolderFiles out(folder, at_link);
  for (const SourceFile& f : files) {
    if (stop_asked() || !out.add(f.name, f.bytes, error)) return false;
  }
  return out.commit(error);
}

}  // namespace retrace
