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

// ns from the first retrace to retrace N: 800 x 449 dots at 25.175 MHz,
// 14,368,000,000 / 1007 ns apart, exactly (whole part and remainder, so
// that nothing drifts and nothing overflows in a run of any length).
int64_t retrace_ns(int64_t n) {
  constexpr int64_t kNum = 14'368'000'000, kDen = 1007;
  return n * (kNum / kDen) + n * (kNum % kDen) / kDen;
}

timespec add_ns(timespec t, int64_t ns) {
  const int64_t total = t.tv_nsec + ns % 1'000'000'000;
  t.tv_sec += static_cast<time_t>(ns / 1'000'000'000 + total / 1'000'000'000);
  t.tv_nsec = static_cast<long>(total % 1'000'000'000);
  return t;
}

int64_t ns_between(const timespec& a, const timespec& b) {
  return (static_cast<int64_t>(b.tv_sec) - a.tv_sec) * 1'000'000'000 + (b.tv_nsec - a.tv_nsec);
}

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

  timespec origin{};
  clock_gettime(CLOCK_MONOTONIC, &origin);
  pollfd x{ConnectionNumber(d), POLLIN, 0};
  int status = 0;
  for (int64_t n = 1; stop == 0; ++n) {
    const timespec due = add_ns(origin, retrace_ns(n));
    const int r = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    if (r == EINTR) continue;
    if (r != 0) {
      std::fprintf(stderr, "window_floor: clock_nanosleep: %s\n", std::strerror(r));
      status = 1;
      break;
    }
    // After a stall, on to the next retrace to come rather than a burst.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    while (ns_between(add_ns(origin, retrace_ns(n + 1)), now) > 0) ++n;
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
