/*
 * Helpers the commands share: problem texts go to stderr line by line, and a set of files is
 * written whole or given up.
 */
#include "kit/commands.h"

#include <algorithm>
#include <cstdio>

#include "formats/block_file.h"
#include "kit/outcome.h"

namespace retrace {

void report(const std::string& command, const std::string& lines) {
  size_t at = 0;
  // The test comes last, so an empty `lines` still prints the command's name once.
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

bool write_files_together(Folder& folder, const std::vector<SourceFile>& files, AtLink at_link,
                          std::string& error) {
  bool written = false;
  {
    // The inner block destroys `out` before remove_if_made runs, so the folder is judged once the
    // writer is done with it.
    FolderFiles out(folder, at_link);
    written = std::all_of(files.begin(), files.end(), [&](const SourceFile& f) {
      return !stop_asked() && out.add(f.name, f.bytes, error);
    });
    written = written && out.commit(error);
  }
  if (!written) folder.remove_if_made();
  return written;
}

}  // namespace retrace
