// The Windows player: plays the block it carries in a window. Its command
// line is ignored (its own file name only labels its error messages).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/run_intro.h"
#include "host/exit_status.h"
#include "platform/block_room.h"
#include "platform/desktop/carried_block.h"
#include "platform/desktop/carried_music.h"
#include "platform/win32/win32_platform.h"

namespace {

// The window's title, and its message boxes': the one the room carries.
std::string window_title() { return retrace::block_room_title(); }

std::string program_name() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, n);
  const size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  if (name.empty()) return "intro.exe";
  const int size = WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

// The music this program carries after its image, read from its own file.
// False, with the line to report, when it carries music it cannot play; a
// program that cannot read itself plays silently.
bool take_own_music(const std::string& name, std::optional<retrace::music::Module>& music,
                    uint32_t& start, std::string& line) {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return true;
  path.resize(n);
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return true;
  LARGE_INTEGER size{};
  std::vector<uint8_t> bytes;
  std::string problem;
  retrace::CarriedMusic found = retrace::CarriedMusic::kNone;
  if (GetFileSizeEx(file, &size)) {
    const auto read_at = [file](uint64_t at, size_t count, uint8_t* into) {
      for (size_t done = 0; done < count;) {
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at + done);
        where.OffsetHigh = static_cast<DWORD>((at + done) >> 32);
        DWORD got = 0;
        if (!ReadFile(file, into + done, static_cast<DWORD>(count - done), &got, &where) ||
            got == 0)
          return false;
        done += got;
      }
      return true;
    };
    found = retrace::take_carried_music(static_cast<uint64_t>(size.QuadPart),
                                        retrace::music::kMaxModuleBytes, read_at, bytes, start,
                                        problem);
  }
  CloseHandle(file);
  if (found == retrace::CarriedMusic::kNone) return true;
  if (found == retrace::CarriedMusic::kFound) {
    music = retrace::music::Module::read(bytes, problem);
    if (music) return true;
    problem = "cannot be played: " + problem;
  }
  line = name + ": the music it carries " + problem;
  return false;
}

}  // namespace

int main() {
  // First of all: a console opened for us alone goes before anyone sees it.
  const retrace::TextTarget target = retrace::take_text_target();
  const std::string name = program_name();
  static retrace::IntroData block;
  std::vector<std::string> problems;
  if (!retrace::take_carried_block(block, name, "retrace export --windows BLOCK -o FILE.exe",
                                   problems)) {
    for (const std::string& p : problems) retrace::report_error(window_title(), p);
    return retrace::kExitFailed;
  }
  std::optional<retrace::music::Module> music;
  uint32_t music_start = 1;
  std::string line;
  if (!take_own_music(name, music, music_start, line)) {
    retrace::report_error(window_title(), line);
    return retrace::kExitFailed;
  }

  retrace::become_dpi_aware();
  auto platform = std::make_unique<retrace::Win32Platform>(target);
  std::string error;
  if (!platform->start(window_title(), error)) {
    retrace::report_error(window_title(), name + ": " + error);
    return retrace::kExitFailed;
  }
  platform->set_music(music, music_start);
  auto state = std::make_unique<retrace::PlayerState>();
  retrace::run_intro(*state, *platform, block);
  platform->linger();
  return platform->exit_code();
}
