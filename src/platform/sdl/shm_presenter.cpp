// The surface presenter's way on an X11 display with shared memory: the
// changed rows are scaled into small shared bands, taken in turn, and put
// straight into the window, without the window-sized surface SDL keeps (the
// largest block of the player's memory) and without waiting for the X
// server after each upload (SDL's surface waits for a reply every frame).
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <vector>

#include "platform/desktop/window_picture.h"
#include "platform/sdl/presenter.h"
#include "platform/vga.h"

// Last, for _XSend (a flush that does not read): its min and max macros
// would break the C++ headers.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace retrace {

namespace {

// Rows of the window per band: the scroller's 8 screen rows fit in one
// band up to a picture 800 rows high; larger updates take turns.
constexpr int kBandRows = 32;
// Bands in turn, enough for a frame of the opening (443 window rows at
// 960 x 720): a frame that needs a band again before the server has read
// it waits for a round trip, which with six bands cost the opening a third
// of its CPU. 2 MB at 960 wide.
constexpr int kBands = 16;
// The server confirms an upload once this many bands have been filled
// since it last did, at the end of a frame, so that the connection has
// nothing to read on most retraces (the platform does not read it then):
// every eighth scroller frame, every frame of the opening. A band comes
// round again only after that many more.
constexpr int kConfirmEvery = kBands / 2;

bool attach_failed = false;
int note_attach_error(Display*, XErrorEvent*) {
  attach_failed = true;
  return 0;
}

class ShmPresenter final : public Presenter {
 public:
  ShmPresenter(SDL_Window* window, Display* display, ::Window xwindow)
      : window_(window), display_(display), xwindow_(xwindow) {}
  ~ShmPresenter() override {
    drop_bands();
    if (gc_ != nullptr) XFreeGC(display_, gc_);
  }
  const char* name() const override { return "surface, X11 shared bands"; }

  bool start() {
    if (XShmQueryExtension(display_) != True) return false;
    XWindowAttributes a{};
    if (XGetWindowAttributes(display_, xwindow_, &a) == 0) return false;
    // Only the usual 24-bit layout takes our ARGB8888 rows as they are
    // (SDL may pick a DirectColor visual, whose default map is the same);
    // anything else is left to SDL's surface.
    const Visual* v = a.visual;
    if (v == nullptr || (v->c_class != TrueColor && v->c_class != DirectColor) ||
        v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 || v->blue_mask != 0xFF ||
        (a.depth != 24 && a.depth != 32)) {
      return false;
    }
    visual_ = a.visual;
    depth_ = a.depth;
    completion_ = XShmGetEventBase(display_) + ShmCompletion;
    XGCValues values{};
    values.graphics_exposures = False;
    values.foreground = 0;
    gc_ = XCreateGC(display_, xwindow_, GCGraphicsExposures | GCForeground, &values);
    // A first pair of bands tells whether the server can attach our memory
    // (it cannot from another machine).
    return gc_ != nullptr && make_bands(kScreenWidth);
  }

  bool present(const uint8_t* screen, const uint32_t* colours, const bool* dirty, bool all,
               std::string& error) override {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    if (picture_.resize(w, h)) {
      if (picture_.rect().w != band_width_ && !make_bands(picture_.rect().w)) {
        error = "cannot share memory with the X server for the window's picture";
        return false;
      }
      all = true;
    }
    if (all) clear_bars();
    // Neighbouring rows go up together, in runs within one band.
    int run_start = -1, last = -1;  // window rows of the pending run
    picture_.paint(screen, colours, dirty, all, [&](int at, const uint32_t* row) {
      if (run_start >= 0 && (at != last + 1 || fill_ == kBandRows)) {
        put_run(run_start, last + 1);
        run_start = -1;
      }
      if (fill_ == kBandRows) next_band();
      if (fill_ == 0) {
        wait_for_band();
        ++filled_;
      }
      if (run_start < 0) {
        run_start = at;
        run_row_ = fill_;
      }
      Band& b = bands_[current_];
      std::memcpy(b.image->data + static_cast<size_t>(fill_) * b.image->bytes_per_line, row,
                  static_cast<size_t>(picture_.rect().w) * 4);
      ++fill_;
      last = at;
    });
    if (run_start >= 0) put_run(run_start, last + 1, filled_ >= kConfirmEvery);
    if (fill_ > 0) next_band();
    flush();
    return true;
  }

  bool took_from_display() override {
    const bool took = took_;
    took_ = false;
    return took;
  }

  void take_own_events() override {
    // Only from the front of what Xlib has already read: no reading, and
    // SDL gets everything else in order.
    XEvent e;
    while (XEventsQueued(display_, QueuedAlready) > 0) {
      XPeekEvent(display_, &e);
      if (e.type != completion_) break;
      XNextEvent(display_, &e);
    }
  }

 private:
  struct Band {
    XShmSegmentInfo shm{};
    XImage* image = nullptr;
    unsigned long last_put = 0;  // request number of its last upload, 0: none
  };

  bool make_bands(int width) {
    took_ = true;  // the round trips below read from the display
    drop_bands();
    for (Band& b : bands_) {
      b.image = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr,
                                &b.shm, static_cast<unsigned>(width), kBandRows);
      if (b.image == nullptr || b.image->bits_per_pixel != 32) return false;
      b.image->byte_order = LSBFirst;
      b.shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(b.image->bytes_per_line) * kBandRows,
                           IPC_CREAT | 0600);
      if (b.shm.shmid < 0) return false;
      b.shm.shmaddr = b.image->data = static_cast<char*>(shmat(b.shm.shmid, nullptr, 0));
      // Gone as soon as both sides let go, even if we end abruptly.
      shmctl(b.shm.shmid, IPC_RMID, nullptr);
      if (b.shm.shmaddr == reinterpret_cast<char*>(-1)) {
        b.shm.shmaddr = b.image->data = nullptr;
        return false;
      }
      b.shm.readOnly = True;
      attach_failed = false;
      XErrorHandler before = XSetErrorHandler(note_attach_error);
      XShmAttach(display_, &b.shm);
      XSync(display_, False);
      XSetErrorHandler(before);
      if (attach_failed) {
        shmdt(b.shm.shmaddr);
        b.shm.shmaddr = b.image->data = nullptr;
        return false;
      }
    }
    band_width_ = width;
    return true;
  }

  void drop_bands() {
    bool attached = false;
    for (Band& b : bands_) {
      if (b.image == nullptr) continue;
      if (b.shm.shmaddr != nullptr) {
        XShmDetach(display_, &b.shm);
        attached = true;
      }
      XDestroyImage(b.image);  // leaves the shared memory alone
      b.image = nullptr;
    }
    if (attached) XSync(display_, False);
    for (Band& b : bands_) {
      if (b.shm.shmaddr != nullptr) shmdt(b.shm.shmaddr);
      b = Band{};
    }
    fill_ = 0;
    filled_ = 0;
    band_width_ = 0;
  }

  // XFlush would also read what the server sent, a system call that finds
  // nothing on most retraces; the platform reads when there is something.
  void flush() {
    LockDisplay(display_);
    _XSend(display_, nullptr, 0);
    UnlockDisplay(display_);
  }

  // Window rows [from, to) from the band's rows starting at run_row_. A
  // confirmed upload's completion comes back with the next events read and
  // tells that the server is done with every band filled before it.
  void put_run(int from, int to, bool confirm = false) {
    Band& b = bands_[current_];
    const Rect& r = picture_.rect();
    b.last_put = NextRequest(display_);
    if (confirm) filled_ = 0;
    XShmPutImage(display_, xwindow_, gc_, b.image, 0, run_row_, r.x, from,
                 static_cast<unsigned>(r.w), static_cast<unsigned>(to - from), confirm);
  }

  void next_band() {
    current_ = (current_ + 1) % kBands;
    fill_ = 0;
  }

  // The server reads a band when it handles the upload; it is free to be
  // written again once any later answer from the server has been read.
  void wait_for_band() {
    Band& b = bands_[current_];
    if (b.last_put == 0) return;
    if (LastKnownRequestProcessed(display_) < b.last_put) {
      XEventsQueued(display_, QueuedAfterReading);
      took_ = true;
    }
    if (LastKnownRequestProcessed(display_) < b.last_put) {
      XSync(display_, False);
      filled_ = 0;  // the server is done with them all
    }
    b.last_put = 0;
  }

  // Black bars beside or above and below the picture.
  void clear_bars() {
    const Rect& r = picture_.rect();
    XRectangle bars[4];
    int n = 0;
    const auto add = [&](int x, int y, int w, int h) {
      if (w > 0 && h > 0)
        bars[n++] = XRectangle{static_cast<short>(x), static_cast<short>(y),
                               static_cast<unsigned short>(w), static_cast<unsigned short>(h)};
    };
    const int width = picture_.width(), height = picture_.height();
    add(0, 0, width, r.y);
    add(0, r.y + r.h, width, height - r.y - r.h);
    add(0, r.y, r.x, r.h);
    add(r.x + r.w, r.y, width - r.x - r.w, r.h);
    if (n > 0) XFillRectangles(display_, xwindow_, gc_, bars, n);
  }

  SDL_Window* window_;
  Display* display_;
  ::Window xwindow_;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  int completion_ = 0;
  GC gc_ = nullptr;
  Band bands_[kBands];
  int band_width_ = 0;
  int current_ = 0;    // the band being filled
  int fill_ = 0;       // its rows written so far
  int run_row_ = 0;    // its row where the pending run starts
  int filled_ = 0;     // bands filled since the last confirmation
  bool took_ = false;  // read from the display since took_from_display()
  WindowPicture picture_;
};

}  // namespace

std::unique_ptr<Presenter> make_shm_presenter(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return nullptr;
  auto p = std::make_unique<ShmPresenter>(window, info.info.x11.display, info.info.x11.window);
  if (!p->start()) return nullptr;
  return p;
}

}  // namespace retrace
