// window_floor: the floor under any window that shows every retrace, on the
// machine it runs on. It does only what such a window cannot avoid: sleeps
// to each retrace's absolute time, looks at the X connection and reads it
// only when it holds something, sends one small drawing request (an 8-row
// band, as a scroller frame changes) and flushes without reading. What it
// costs, and what the X server costs for it, is what a player pays before
// any work of its own; bench/process_figures.sh measures it beside ours.
// Runs until SIGINT, SIGTERM, a key or a close from the window manager.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/prctl.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/retrace_clock.h"
#include "platform/sdl/monotonic_clock.h"

// Last, for _XSend (a flush that does not read, as the player's): its min
// and max macros would break the C++ headers.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 720;
constexpr int kBandRows = 8;

volatile std::sig_atomic_t stop = 0;
void on_signal(int) { stop = 1; }

uint64_t now_ns() { return static_cast<uint64_t>(retrace::monotonic_ns()); }

// Reads what the server sent; false when the window is to close.
bool read_events(Display* d, Atom close) {
  while (XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == KeyPress) return false;
    if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == close) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    std::fprintf(help ? stdout : stderr,
                 "usage: window_floor\n"
                 "Opens a %d x %d window (class window_floor) and, at every retrace\n"
                 "(70.086 Hz), only wakes, reads the display if it holds something and\n"
                 "fills one %d-row band. Ends on a key, SIGINT or SIGTERM.\n",
                 kWidth, kHeight, kBandRows);
    return help ? 0 : 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "window_floor: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(d);
  const Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, kWidth, kHeight, 0,
                                       BlackPixel(d, screen), BlackPixel(d, screen));
  XClassHint hint{};
  char name[] = "window_floor";
  hint.res_name = name;
  hint.res_class = name;
  XSetClassHint(d, w, &hint);
  XStoreName(d, w, name);
  Atom close = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, w, &close, 1);
  XSelectInput(d, w, KeyPressMask);
  // One GC per colour, so that a frame is one request, not a change of GC
  // and a fill.
  GC gcs[2];
  for (int i = 0; i < 2; ++i) {
    gcs[i] = XCreateGC(d, w, 0, nullptr);
    XSetForeground(d, gcs[i], i == 0 ? WhitePixel(d, screen) : BlackPixel(d, screen));
  }
  XMapWindow(d, w);
  XFlush(d);

  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // As the player: woken within a microsecond of each retrace.
  prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);

  // The player's own schedule: after a stall, on to the next retrace to
  // come rather than a burst.
  retrace::RetraceClock clock;
  clock.start(now_ns());
  pollfd x{ConnectionNumber(d), POLLIN, 0};
  int status = 0;
  while (stop == 0) {
    const uint64_t due_ns = clock.next(now_ns());
    const timespec due{static_cast<time_t>(due_ns / 1000000000),
                       static_cast<long>(due_ns % 1000000000)};
    const int r = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    if (r == EINTR) continue;
    if (r != 0) {
      std::fprintf(stderr, "window_floor: clock_nanosleep: %s\n", std::strerror(r));
      status = 1;
      break;
    }
    const uint64_t n = clock.index();
    x.revents = 0;
    if (XQLength(d) > 0 || (poll(&x, 1, 0) > 0 && x.revents != 0)) {
      if ((x.revents & (POLLERR | POLLHUP)) != 0) {
        std::fprintf(stderr, "window_floor: the display closed the connection\n");
        status = 1;
        break;
      }
      if (!read_events(d, close)) break;
    }
    XFillRectangle(d, w, gcs[n & 1], 0, static_cast<int>(n * kBandRows % kHeight), kWidth,
                   kBandRows);
    _XSend(d, nullptr, 0);
  }
  for (GC gc : gcs) XFreeGC(d, gc);
  XCloseDisplay(d);
  return status;
}
