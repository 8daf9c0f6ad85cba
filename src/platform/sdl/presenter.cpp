/*
 * Draws the screen through SDL's window surface, or hands the work to the shared-memory presenter
 * where one can be made. Each call fetches the surface, decides whether everything must be
 * redrawn, paints the rows and then shows only the bands that were painted. The surface and
 * picture size are remembered between calls to notice a change.
 */
#include "platform/sdl/presenter.h"

#include <cstring>
#include <vector>

#include "platform/desktop/window_picture.h"
#include "platform/vga.h"

namespace retrace {

namespace {

class SurfacePresenter final : public Presenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}
  const char* name() const override { return "surface"; }

  bool present(const uint8_t* screen, const uint32_t* colours, const bool* dirty, bool all,
               std::string& error) override {
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (s == nullptr) {
      error = std::string("cannot get the window's surface: ") + SDL_GetError();
      return false;
    }
    // resize() stands first so that it runs on every call. A different surface does not hold the
    // rows painted earlier, so it needs them all.
    if (picture_.resize(s->w, s->h) || s != surface_) all = true;
    surface_ = s;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) {
      error = std::string("cannot lock the window's surface: ") + SDL_GetError();
      return false;
    }
    if (all) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    // Both formats keep red, green and blue where the ARGB8888 source has them, so rows can be
    // copied unconverted.
    const bool direct = s->format->format == SDL_PIXELFORMAT_ARGB8888 ||
                        s->format->format == SDL_PIXELFORMAT_RGB888;
    const Rect& r = picture_.rect();
    picture_.paint(screen, colours, dirty, all, [&](int y, const uint32_t* src) {
      // The pitch is in bytes and may exceed the row's pixels: with pitch 2560, 4-byte pixels, y =
      // 10 and r.x = 40, the row starts at 25600 + 160 = 25760.
      uint8_t* dst = static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch +
                     static_cast<size_t>(r.x) * s->format->BytesPerPixel;
      if (direct) {
        std::memcpy(dst, src, static_cast<size_t>(r.w) * 4);
      } else {
        SDL_ConvertPixels(r.w, 1, SDL_PIXELFORMAT_ARGB8888, src, r.w * 4, s->format->format, dst,
                          s->pitch);
      }
    });
    updates_.clear();
    for (const RowBand& b : picture_.bands()) updates_.push_back(SDL_Rect{r.x, b.y, r.w, b.h});
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    int result = 0;
    // A full redraw also blackened the borders, which the bands leave out. With no bands, nothing
    // is shown and the call succeeds.
    if (all) {
      result = SDL_UpdateWindowSurface(window_);
    } else if (!updates_.empty()) {
      result =
          SDL_UpdateWindowSurfaceRects(window_, updates_.data(), static_cast<int>(updates_.size()));
    }
    if (result != 0) {
      error = std::string("cannot show the window's surface: ") + SDL_GetError();
      return false;
    }
    return true;
  }

 private:
  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;
  WindowPicture picture_;
  std::vector<SDL_Rect> updates_;
};

}  // namespace

std::unique_ptr<Presenter> make_surface_presenter(SDL_Window* window, std::string&) {
  if (auto shared = make_shm_presenter(window)) return shared;
  return std::make_unique<SurfacePresenter>(window);
}

}  // namespace retrace
