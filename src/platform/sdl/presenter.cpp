#include "platform/sdl/presenter.h"

#include <cstring>
#include <vector>

#include "platform/desktop/frame_scaler.h"
#include "platform/desktop/layout.h"
#include "platform/desktop/window_picture.h"
#include "platform/vga.h"

namespace retrace {

namespace {

constexpr int kWidth = kScreenWidth;
constexpr int kHeight = kScreenHeight;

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
    if (picture_.resize(s->w, s->h) || s != surface_) all = true;
    surface_ = s;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) {
      error = std::string("cannot lock the window's surface: ") + SDL_GetError();
      return false;
    }
    if (all) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    const bool direct = s->format->format == SDL_PIXELFORMAT_ARGB8888 ||
                        s->format->format == SDL_PIXELFORMAT_RGB888;
    const Rect& r = picture_.rect();
    picture_.paint(screen, colours, dirty, all, [&](int y, const uint32_t* src) {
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

class RendererPresenter final : public Presenter {
 public:
  explicit RendererPresenter(SDL_Window* window) : window_(window) {}
  ~RendererPresenter() override {
    if (between_ != nullptr) SDL_DestroyTexture(between_);
    if (source_ != nullptr) SDL_DestroyTexture(source_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  }
  const char* name() const override { return "renderer"; }

  bool start(std::string& error) {
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
      error = std::string("cannot create a renderer: ") + SDL_GetError();
      return false;
    }
    source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                kWidth, kHeight);
    if (source_ == nullptr) {
      error = std::string("cannot create a texture: ") + SDL_GetError();
      return false;
    }
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
    return true;
  }

  bool present(const uint8_t* screen, const uint32_t* colours, const bool* dirty, bool all,
               std::string& error) override {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0)
      return fail(error, "cannot size the renderer");
    if (w != width_ || h != height_) {
      width_ = w;
      height_ = h;
      const Rect r = fit_4x3(w, h);
      rect_ = SDL_Rect{r.x, r.y, r.w, r.h};
      if (between_ != nullptr) SDL_DestroyTexture(between_);
      between_ = nullptr;
      const int bw = whole_multiple(kWidth, r.w), bh = whole_multiple(kHeight, r.h);
      if (bw != r.w || bh != r.h) {
        between_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                     bw, bh);
        if (between_ == nullptr) return fail(error, "cannot create the scaling texture");
        SDL_SetTextureScaleMode(between_, SDL_ScaleModeLinear);
      }
      all = true;
    }
    bool changed = all;
    for (int y = 0; y < kHeight;) {
      if (!all && !dirty[y]) {
        ++y;
        continue;
      }
      int end = y + 1;
      while (end < kHeight && (all || dirty[end])) ++end;
      for (int r = y; r < end; ++r) {
        const uint8_t* row = screen + r * kWidth;
        uint32_t* out = staging_ + (r - y) * kWidth;
        for (int x = 0; x < kWidth; ++x) out[x] = colours[row[x]];
      }
      const SDL_Rect band{0, y, kWidth, end - y};
      if (SDL_UpdateTexture(source_, &band, staging_, kWidth * 4) != 0)
        return fail(error, "cannot update the texture");
      changed = true;
      y = end;
    }
    if (!changed) return true;
    if (between_ != nullptr) {
      if (SDL_SetRenderTarget(renderer_, between_) != 0 ||
          SDL_RenderCopy(renderer_, source_, nullptr, nullptr) != 0 ||
          SDL_SetRenderTarget(renderer_, nullptr) != 0) {
        return fail(error, "cannot scale the picture");
      }
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    if (SDL_RenderClear(renderer_) != 0 ||
        SDL_RenderCopy(renderer_, between_ != nullptr ? between_ : source_, nullptr, &rect_) != 0) {
      return fail(error, "cannot draw the picture");
    }
    SDL_RenderPresent(renderer_);
    return true;
  }

 private:
  static bool fail(std::string& error, const char* what) {
    error = std::string(what) + ": " + SDL_GetError();
    return false;
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;
  SDL_Texture* between_ = nullptr;
  int width_ = 0, height_ = 0;
  SDL_Rect rect_{};
  uint32_t staging_[kWidth * kHeight] = {};
};

}  // namespace

std::unique_ptr<Presenter> make_surface_presenter(SDL_Window* window, std::string&) {
  if (auto shared = make_shm_presenter(window)) return shared;
  return std::make_unique<SurfacePresenter>(window);
}

std::unique_ptr<Presenter> make_renderer_presenter(SDL_Window* window, std::string& error) {
  auto p = std::make_unique<RendererPresenter>(window);
  if (!p->start(error)) return nullptr;
  return p;
}

}  // namespace retrace
