// The Windows player: plays the block it carries in a window. Its command
// line is ignored (its own file name only labels its error messages).
#include <memory>
#include <string>
#include <vector>

#include "core/run_intro.h"
#include "host/exit_status.h"
#include "platform/block_room.h"
#include "platform/desktop/carried_block.h"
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

  retrace::become_dpi_aware();
  auto platform = std::make_unique<retrace::Win32Platform>(target);
  std::string error;
  if (!platform->start(window_title(), error)) {
    retrace::report_error(window_title(), name + ": " + error);
    return retrace::kExitFailed;
  }
  auto state = std::make_unique<retrace::PlayerState>();
  retrace::run_intro(*state, *platform, block);
  platform->linger();
  return platform->exit_code();
}
