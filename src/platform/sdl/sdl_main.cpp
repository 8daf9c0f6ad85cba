// intro: plays the block it carries in a window. Its command line is ignored
// (its own name only labels its error messages: exported players have
// names of their own).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/exit_status.h"
#include "platform/block_room.h"
#include "platform/desktop/carried_block.h"
#include "platform/desktop/carried_music.h"
#include "platform/sdl/sdl_window.h"

namespace {

// The music this program carries after its image, read from its own file.
// False, with the line to report, when it carries music it cannot play; a
// program that cannot read itself plays silently.
bool take_own_music(retrace::WindowOptions& options, std::string& line) {
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat st {};
  std::vector<uint8_t> bytes;
  uint32_t start = 1;
  std::string problem;
  retrace::CarriedMusic found = retrace::CarriedMusic::kNone;
  if (::fstat(fd, &st) == 0) {
    const auto read_at = [fd](uint64_t at, size_t size, uint8_t* into) {
      for (size_t done = 0; done < size;) {
        const ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(at + done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
      }
      return true;
    };
    found = retrace::take_carried_music(static_cast<uint64_t>(st.st_size),
                                        retrace::music::kMaxModuleBytes, read_at, bytes, start,
                                        problem);
  }
  ::close(fd);
  if (found == retrace::CarriedMusic::kNone) return true;
  if (found == retrace::CarriedMusic::kFound) {
    options.music = retrace::music::Module::read(bytes, problem);
    options.music_start = start;
    if (options.music) return true;
    problem = "cannot be played: " + problem;
  }
  line = options.program + ": the music it carries " + problem;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* slash = argc > 0 && argv[0] != nullptr ? std::strrchr(argv[0], '/') : nullptr;
  const std::string name = argc > 0 && argv[0] != nullptr && *argv[0] != 0
                               ? (slash != nullptr ? slash + 1 : argv[0])
                               : "intro";
  static retrace::IntroData block;
  std::vector<std::string> problems;
  if (!retrace::take_carried_block(block, name, "retrace export --exe BLOCK -o FILE", problems)) {
    for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    return retrace::kExitFailed;
  }
  retrace::WindowOptions options;
  options.program = name;
  options.title = retrace::block_room_title();
  std::string line;
  if (!take_own_music(options, line)) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return retrace::kExitFailed;
  }
  return retrace::play_in_window(block, options);
}
