#include "platform/win32/win32_platform.h"

#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/desktop/layout.h"
#include "platform/desktop/pc_keyboard.h"
#include "platform/font8x8.h"
#include "platform/win32/win32_audio.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace retrace {

namespace {

constexpr wchar_t kWindowClass[] = L"RetracePlayer";
constexpr uint64_t kNsPerSecond = 1000000000ull;

// Ctrl+C, Ctrl+Break or a closing console: the intro ends the normal way,
// as on a SIGINT elsewhere.
BOOL WINAPI on_console_event(DWORD) {
  DesktopPlatform::request_end();
  return TRUE;
}

// A function of a system DLL that not every Windows 10 has, looked up when
// needed so that the program still starts where it is missing.
template <typename F>
F system_function(const wchar_t* dll, const char* name) {
  const HMODULE module = GetModuleHandleW(dll);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::wstring widen(const std::string& utf8) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  }
  return wide;
}

std::string last_error() { return "error " + std::to_string(GetLastError()); }

bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return valid(h) && GetConsoleMode(h, &mode) != 0;
}

void write_bytes(HANDLE h, const char* bytes, size_t size) {
  while (size > 0) {
    DWORD done = 0;
    if (!WriteFile(h, bytes, static_cast<DWORD>(size), &done, nullptr) || done == 0) return;
    bytes += done;
    size -= done;
  }
}

void write_console(HANDLE h, const std::wstring& text) {
  const wchar_t* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    DWORD done = 0;
    if (!WriteConsoleW(h, p, static_cast<DWORD>(left), &done, nullptr) || done == 0) return;
    p += done;
    left -= done;
  }
}

// Text mode on the console: its visible part cleared and the cursor at the
// top left, as the Linux player clears its terminal.
void clear_console(HANDLE h) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(h, &info)) return;
  const COORD top{0, info.srWindow.Top};
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) *
                      static_cast<DWORD>(info.srWindow.Bottom - info.srWindow.Top + 1);
  DWORD done = 0;
  FillConsoleOutputCharacterW(h, L' ', cells, top, &done);
  FillConsoleOutputAttribute(h, info.wAttributes, cells, top, &done);
  SetConsoleCursorPosition(h, top);
}

bool running_under_wine() {
  return system_function<void (*)()>(L"ntdll.dll", "wine_get_version") != nullptr;
}

// Whether our console was made for this program alone: Windows opens one for
// a console program started without one (a double click in Explorer, a
// shortcut, a program with no console of its own), while a command line
// shares its console with the shell that started us.
bool console_is_ours_alone() {
  DWORD ids[2];
  if (GetConsoleProcessList(ids, 2) != 1) return false;
  // Wine runs a program started from a Unix terminal in a console that is
  // that terminal: no other Windows process in it, and no window shown.
  // Its own console windows (its start command, its explorer) are shown.
  if (running_under_wine()) return IsWindowVisible(GetConsoleWindow()) != FALSE;
  return true;
}

}  // namespace

TextTarget take_text_target() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const bool console = is_console(out);
  if (console_is_ours_alone()) {
    FreeConsole();  // closes the console window Windows opened for us
  } else if (console) {
    return TextTarget::kConsole;
  }
  if (valid(out) && !console && GetFileType(out) != FILE_TYPE_UNKNOWN) return TextTarget::kFile;
  return TextTarget::kWindow;
}

void report_error(const std::string& title, const std::string& line) {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (is_console(err)) {
    write_console(err, widen(line + "\n"));
  } else if (valid(err) && GetFileType(err) != FILE_TYPE_UNKNOWN) {
    write_bytes(err, (line + "\n").data(), line.size() + 1);
  } else {
    MessageBoxW(nullptr, widen(line).c_str(), widen(title).c_str(), MB_OK | MB_ICONERROR);
  }
}

void become_dpi_aware() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  // Windows 10 1703 and later: each monitor's own scale, the frame included.
  const auto set = system_function<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext");
  const HANDLE per_monitor_v2 = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4));
  if (set == nullptr || !set(per_monitor_v2)) SetProcessDPIAware();
}

Win32Platform::~Win32Platform() {
  stop_music();
  close_window();
  if (timer_ != nullptr) CloseHandle(timer_);
}

bool Win32Platform::start(const std::string& title, std::string& error) {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  ticks_per_second_ = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
  // Windows 10 1803 and later wake a high-resolution timer within a fraction
  // of a millisecond; before that, an ordinary timer with the system's
  // timer raised to 1 ms (winmm, loaded only then).
  timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                  TIMER_ALL_ACCESS);
  if (timer_ == nullptr) {
    timer_ = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    if (LoadLibraryW(L"winmm.dll") != nullptr) {
      using Period = UINT(WINAPI*)(UINT);
      if (const auto begin = system_function<Period>(L"winmm.dll", "timeBeginPeriod")) begin(1);
    }
  }
  if (timer_ == nullptr) {
    error = "cannot create a timer: " + last_error();
    return false;
  }
  if (target_ == TextTarget::kConsole) SetConsoleCtrlHandler(on_console_event, TRUE);

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;  // a new size repaints it all
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kWindowClass;
  if (RegisterClassExW(&wc) == 0) {
    error = "cannot register the window class: " + last_error();
    return false;
  }
  window_ =
      CreateWindowExW(0, kWindowClass, widen(title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, 640, 480, nullptr, nullptr, instance, this);
  if (window_ == nullptr) {
    error = "cannot open a window: " + last_error();
    return false;
  }
  // The largest 4:3 client area that fits comfortably in the work area of
  // the monitor the window is on, the frame around it, centred.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT work = monitor.rcWork;
  const int work_w = work.right - work.left, work_h = work.bottom - work.top;
  const Rect client = comfortable_window(work_w, work_h);
  RECT outer{}, inner{};
  GetWindowRect(window_, &outer);
  GetClientRect(window_, &inner);
  frame_w_ = (outer.right - outer.left) - inner.right;
  frame_h_ = (outer.bottom - outer.top) - inner.bottom;
  const int w = client.w + frame_w_, h = client.h + frame_h_;
  SetWindowPos(window_, nullptr, work.left + (work_w - w) / 2,
               work.top + (work_h > h ? (work_h - h) / 2 : 0), w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

LRESULT CALLBACK Win32Platform::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Platform*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  if (self == nullptr || self->window_ != window) return DefWindowProcW(window, message, w, l);
  return self->handle(message, w, l);
}

LRESULT Win32Platform::handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CLOSE:
      // Ends the intro through its own steps; the window goes after them.
      closed_ = true;
      end();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the canvas covers the whole window
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(window_, &ps);
      RECT client{};
      GetClientRect(window_, &client);
      // Resized, or never drawn: the last picture again at the new size.
      if (canvas_bits_ == nullptr || client.right != canvas_w_ || client.bottom != canvas_h_) {
        render(true);
      }
      if (canvas_bits_ != nullptr) {
        BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
               ps.rcPaint.bottom - ps.rcPaint.top, canvas_dc_, ps.rcPaint.left, ps.rcPaint.top,
               SRCCOPY);
      }
      EndPaint(window_, &ps);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      const bool alt = (l & (1 << 29)) != 0;
      if (w == VK_RETURN && alt) {
        // Alt+Enter belongs to the window.
        if ((l & (1 << 30)) == 0) toggle_fullscreen();
        return 0;
      }
      if (w == VK_F4 && alt) break;  // closes the window, as everywhere on Windows
      on_key(w, l);
      return 0;  // no menu, no beep: every key belongs to the intro
    }
    case WM_SYSCOMMAND:
      // Alt or F10 alone would open the window menu, which takes the next keys.
      if ((w & 0xFFF0) == SC_KEYMENU) return 0;
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(l);
      info->ptMinTrackSize.x = kMinWindowW + frame_w_;
      info->ptMinTrackSize.y = kMinWindowH + frame_h_;
      return 0;
    }
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: the size Windows suggests.
      const auto* r = reinterpret_cast<const RECT*>(l);
      SetWindowPos(window_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

// Keys as the BIOS saw them, by the rule every window shares (pc_keyboard.h;
// the Linux window applies it to SDL's scancodes).
void Win32Platform::on_key(WPARAM w, LPARAM l) {
  uint32_t code = (static_cast<uint32_t>(l) >> 16) & 0xFF;
  if ((l & (1 << 24)) != 0) code |= 0xE000;
  // A key made up by a program may come without its scan code.
  if ((code & 0xFF) == 0) code = MapVirtualKeyW(static_cast<UINT>(w), MAPVK_VK_TO_VSC_EX);
  if (!scan_code_adds_keystroke(code)) return;
  const bool repeat = (l & (1 << 30)) != 0;
  if (text_mode_) {
    // A key still held from the intro does not close the text screen.
    if (!repeat) dismissed_ = true;
    return;
  }
  // Auto-repeats Windows could not hand over in time come as one message.
  const int count = static_cast<int>(l & 0xFFFF);
  for (int i = 0; i < (count > 0 ? count : 1); ++i) press_key();
}

void Win32Platform::take_events() {
  MSG m;
  // No TranslateMessage: characters are not needed, and without them
  // Alt+letter neither beeps nor opens a menu.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      closed_ = true;
      end();
      continue;
    }
    DispatchMessageW(&m);
  }
  check_end_request();
}

uint64_t Win32Platform::now_ns() {
  LARGE_INTEGER t{};
  QueryPerformanceCounter(&t);
  const uint64_t ticks = static_cast<uint64_t>(t.QuadPart);
  const uint64_t f = static_cast<uint64_t>(ticks_per_second_);
  return ticks / f * kNsPerSecond + ticks % f * kNsPerSecond / f;
}

uint64_t Win32Platform::wait_until(uint64_t due) {
  for (;;) {
    take_events();
    const uint64_t now = now_ns();
    if (ending() || now >= due) return now;
    // The timer counts in 100 ns steps, relative (negative) so that the
    // wall clock's adjustments do not matter; the window's messages wake
    // the wait too, so keys and a close are seen at once.
    LARGE_INTEGER in{};
    in.QuadPart = -static_cast<LONGLONG>((due - now + 99) / 100);
    if (SetWaitableTimer(timer_, &in, 0, nullptr, nullptr, FALSE)) {
      MsgWaitForMultipleObjectsEx(1, &timer_, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    } else {
      MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>((due - now) / 1000000 + 1),
                                  QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
  }
}

void Win32Platform::drop_canvas() {
  if (canvas_ == nullptr) return;
  SelectObject(canvas_dc_, canvas_old_);
  DeleteObject(canvas_);
  canvas_ = nullptr;
  canvas_bits_ = nullptr;
}

bool Win32Platform::fit_canvas() {
  RECT client{};
  GetClientRect(window_, &client);
  const int w = client.right, h = client.bottom;
  if (canvas_bits_ != nullptr && w == canvas_w_ && h == canvas_h_) return false;
  drop_canvas();
  canvas_w_ = w;
  canvas_h_ = h;
  if (w <= 0 || h <= 0) return true;  // minimised
  if (canvas_dc_ == nullptr) canvas_dc_ = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;  // 0xAARRGGBB: the scaler's ARGB8888
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  canvas_ = CreateDIBSection(canvas_dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (canvas_ == nullptr) return true;
  canvas_old_ = SelectObject(canvas_dc_, canvas_);
  canvas_bits_ = static_cast<uint32_t*>(bits);
  return true;
}

bool Win32Platform::render(bool all) {
  if (window_ == nullptr) return false;
  if (fit_canvas()) all = true;
  if (canvas_bits_ == nullptr) return false;
  WindowPicture& picture = text_mode_ ? text_picture_ : picture_;
  if (picture.resize(canvas_w_, canvas_h_)) all = true;
  if (text_mode_) all = true;  // one picture, drawn once
  GdiFlush();                  // GDI is done with the pixels before we write them
  if (all) std::memset(canvas_bits_, 0, static_cast<size_t>(canvas_w_) * canvas_h_ * 4);
  const Rect& r = picture.rect();
  const auto draw = [&](int y, const uint32_t* row) {
    std::memcpy(canvas_bits_ + static_cast<size_t>(y) * canvas_w_ + r.x, row,
                static_cast<size_t>(r.w) * 4);
  };
  if (text_mode_) {
    static constexpr uint32_t kTextColours[2] = {TextScreen::kBlack, TextScreen::kLightGrey};
    text_.draw(font_8x8_table, text_pixels_);
    picture.paint(text_pixels_, kTextColours, nullptr, true, draw);
  } else {
    picture.paint(rows().shown(), shown_colours_, rows().flags(), all, draw);
  }
  sent_all_ = all;
  return true;
}

void Win32Platform::send_bands(HDC dc) {
  if (sent_all_) {
    BitBlt(dc, 0, 0, canvas_w_, canvas_h_, canvas_dc_, 0, 0, SRCCOPY);
    return;
  }
  const WindowPicture& picture = text_mode_ ? text_picture_ : picture_;
  const Rect& r = picture.rect();
  for (const RowBand& b : picture.bands())
    BitBlt(dc, r.x, b.y, r.w, b.h, canvas_dc_, r.x, b.y, SRCCOPY);
}

void Win32Platform::draw(bool all) {
  if (!render(all)) return;
  const HDC dc = GetDC(window_);
  send_bands(dc);
  ReleaseDC(window_, dc);
}

bool Win32Platform::show_rows(const uint32_t* colours, bool all) {
  if (window_ == nullptr) return false;
  std::memcpy(shown_colours_, colours, sizeof shown_colours_);
  // Minimised, nothing is drawn; restored, WM_PAINT draws rows().shown().
  draw(all);
  return true;
}

void Win32Platform::toggle_fullscreen() {
  const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
  if (!fullscreen_) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    windowed_.length = sizeof windowed_;
    if (!GetWindowPlacement(window_, &windowed_) ||
        !GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
      return;
    }
    // The whole monitor, without a frame: what the desktop calls fullscreen.
    SetWindowLongPtrW(window_, GWL_STYLE, (style & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
    const RECT& m = monitor.rcMonitor;
    SetWindowPos(window_, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                 SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  } else {
    SetWindowLongPtrW(window_, GWL_STYLE, (style & ~WS_POPUP) | WS_OVERLAPPEDWINDOW);
    SetWindowPlacement(window_, &windowed_);
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  }
  fullscreen_ = !fullscreen_;
}

void Win32Platform::close_window() {
  drop_canvas();
  if (canvas_dc_ != nullptr) DeleteDC(canvas_dc_);
  canvas_dc_ = nullptr;
  if (window_ != nullptr) {
    const HWND w = window_;
    window_ = nullptr;
    DestroyWindow(w);
  }
}

void Win32Platform::show_window() {
  text_mode_ = false;
  if (window_ != nullptr) {
    ShowWindow(window_, SW_SHOWNORMAL);
    SetForegroundWindow(window_);
  }
  // Neither the screen saver nor the display's power saving while it plays.
  SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
}

void Win32Platform::set_title(const std::string& title) {
  if (window_ != nullptr) SetWindowTextW(window_, widen(title).c_str());
}

std::unique_ptr<AudioOutput> Win32Platform::make_audio() { return make_win32_audio(); }

void Win32Platform::show_text_screen() {
  SetThreadExecutionState(ES_CONTINUOUS);
  if (target_ == TextTarget::kWindow && !closed_ && window_ != nullptr) {
    // No console to go back to: the window becomes the text screen.
    text_mode_ = true;
    text_.clear();
    take_events();
    draw(true);
    return;
  }
  close_window();
  if (target_ == TextTarget::kConsole) clear_console(GetStdHandle(STD_OUTPUT_HANDLE));
}

void Win32Platform::print_message(const uint8_t* text) {
  size_t length = 0;
  while (text[length] != '$') ++length;
  switch (target_) {
    case TextTarget::kFile:
      write_bytes(GetStdHandle(STD_OUTPUT_HANDLE), reinterpret_cast<const char*>(text), length);
      break;
    case TextTarget::kConsole: {
      std::wstring shown;
      for (size_t i = 0; i < length; ++i) shown += static_cast<wchar_t>(cp437_shown(text[i]));
      write_console(GetStdHandle(STD_OUTPUT_HANDLE), shown);
      break;
    }
    case TextTarget::kWindow:
      if (!text_mode_) break;  // the window was closed: nowhere to show it
      text_.write(text);
      draw(true);
      break;
  }
}

void Win32Platform::linger() {
  while (text_mode_ && window_ != nullptr && !dismissed_ && !closed_) {
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    take_events();
  }
  close_window();
}

}  // namespace retrace
