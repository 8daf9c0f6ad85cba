// retrace export --gif: the intro as an animated GIF, through giflib.
//
// GIF delays are whole hundredths of a second and browsers slow down any
// delay under two, so the 70.086 Hz retraces cannot be shown one by one.
// The GIF shows 50 frames a second instead (2/100 s each), each the retrace
// on screen at that moment of the real timeline, so everything moves at its
// real speed. Frames that show no change lengthen the one before, and each
// frame stores only the rectangle that changed.
#include <gif_lib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/files.h"
#include "kit/commands.h"
#include "kit/exporters.h"
#include "kit/media_common.h"
#include "kit/outcome.h"
#include "platform/vga.h"

namespace retrace {

namespace {

constexpr uint32_t kGifRate = 50;  // frames per second, 2/100 s each
constexpr int kGifDelay = 100 / kGifRate;
// 4:3 at twice the width: 2 columns per pixel, 2 or 3 rows per row.
constexpr uint32_t kGifWidth = 640;
constexpr uint32_t kGifHeight = 480;
constexpr int kMaxDelay = 65000;  // the field holds 65535 hundredths

struct Rect {
  uint32_t x = 0, y = 0, w = 0, h = 0;
};

class GifWriter {
 public:
  GifWriter(OutputFile& out, std::string& error) : out_(out), error_(error) {}
  ~GifWriter() {
    if (gif_) EGifCloseFile(gif_, nullptr);
    if (global_) GifFreeMapObject(global_);
  }

  // The frame on screen for the next 2/100 s.
  bool add(const uint8_t* screen, const uint8_t* dac) {
    current_.resize(kGifWidth * kGifHeight);
    scale_screen(screen, kGifWidth, kGifHeight, current_.data());
    std::vector<uint8_t> palette(kDacBytes);
    for (size_t i = 0; i < kDacBytes; ++i) palette[i] = dac_to_8bit(dac[i]);
    if (!gif_) {
      if (!start(palette)) return false;
      begin_pending({0, 0, kGifWidth, kGifHeight}, palette);
    } else if (palette != palette_) {
      // New colours change every pixel on the canvas: store the whole frame.
      if (!flush()) return false;
      begin_pending({0, 0, kGifWidth, kGifHeight}, palette);
    } else {
      const Rect r = changed();
      if (r.w == 0) {
        if (pending_delay_ + kGifDelay <= kMaxDelay) {
          pending_delay_ += kGifDelay;
          return true;
        }
        if (!flush()) return false;
        begin_pending({0, 0, 1, 1}, palette);
      } else {
        if (!flush()) return false;
        begin_pending(r, palette);
      }
    }
    previous_.swap(current_);
    return true;
  }

  bool finish() {
    if (!gif_) {
      error_ = "nothing to record";
      return false;
    }
    if (!flush()) return false;
    int code = 0;
    GifFileType* gif = gif_;
    gif_ = nullptr;
    if (EGifCloseFile(gif, &code) != GIF_OK) return fail(code);
    return true;
  }

 private:
  static int write_bytes(GifFileType* gif, const GifByteType* bytes, int size) {
    auto* self = static_cast<GifWriter*>(gif->UserData);
    if (!self->write_error_.empty()) return 0;
    std::string error;
    if (!self->out_.write(bytes, static_cast<size_t>(size), error)) {
      self->write_error_ = error;
      return 0;
    }
    return size;
  }

  bool fail(int code) {
    error_ = !write_error_.empty() ? write_error_ : std::string("GIF: ") + GifErrorString(code);
    return false;
  }

  static ColorMapObject* make_map(const std::vector<uint8_t>& palette) {
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
      colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    return GifMakeMapObject(256, colours);
  }

  bool start(const std::vector<uint8_t>& palette) {
    int code = 0;
    gif_ = EGifOpen(this, write_bytes, &code);
    if (!gif_) return fail(code);
    EGifSetGifVersion(gif_, true);
    global_ = make_map(palette);
    global_palette_ = palette;
    if (!global_ || EGifPutScreenDesc(gif_, kGifWidth, kGifHeight, 8, 0, global_) != GIF_OK)
      return fail(gif_->Error);
    // Loop for ever, as the intro's text does.
    const unsigned char loop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_OK ||
        EGifPutExtensionBlock(gif_, 3, loop) != GIF_OK || EGifPutExtensionTrailer(gif_) != GIF_OK)
      return fail(gif_->Error);
    return true;
  }

  // The bounding rectangle of the pixels that differ from the last frame.
  Rect changed() const {
    uint32_t top = kGifHeight, bottom = 0, left = kGifWidth, right = 0;
    for (uint32_t y = 0; y < kGifHeight; ++y) {
      const uint8_t* a = &current_[y * kGifWidth];
      const uint8_t* b = &previous_[y * kGifWidth];
      if (std::memcmp(a, b, kGifWidth) == 0) continue;
      if (top == kGifHeight) top = y;
      bottom = y;
      uint32_t l = 0;
      while (a[l] == b[l]) ++l;
      uint32_t r = kGifWidth - 1;
      while (a[r] == b[r]) --r;
      if (l < left) left = l;
      if (r > right) right = r;
    }
    if (top == kGifHeight) return {};
    return {left, top, right - left + 1, bottom - top + 1};
  }

  void begin_pending(Rect r, const std::vector<uint8_t>& palette) {
    pending_rect_ = r;
    pending_pixels_.resize(static_cast<size_t>(r.w) * r.h);
    for (uint32_t y = 0; y < r.h; ++y)
      std::memcpy(&pending_pixels_[y * r.w], &current_[(r.y + y) * kGifWidth + r.x], r.w);
    pending_delay_ = kGifDelay;
    palette_ = palette;
    has_pending_ = true;
  }

  bool flush() {
    if (!has_pending_) return true;
    has_pending_ = false;
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = pending_delay_;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    ColorMapObject* local = palette_ == global_palette_ ? nullptr : make_map(palette_);
    const Rect& r = pending_rect_;
    bool ok =
        EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK &&
        EGifPutImageDesc(gif_, static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w),
                         static_cast<int>(r.h), false, local) == GIF_OK;
    for (uint32_t y = 0; ok && y < r.h; ++y)
      ok = EGifPutLine(gif_, &pending_pixels_[y * r.w], static_cast<int>(r.w)) == GIF_OK;
    if (local) GifFreeMapObject(local);
    return ok || fail(gif_->Error);
  }

  OutputFile& out_;
  std::string& error_;
  std::string write_error_;
  GifFileType* gif_ = nullptr;
  ColorMapObject* global_ = nullptr;
  std::vector<uint8_t> global_palette_;
  std::vector<uint8_t> palette_;  // of the pending frame, and so of the canvas
  std::vector<uint8_t> current_, previous_;
  bool has_pending_ = false;
  Rect pending_rect_;
  std::vector<uint8_t> pending_pixels_;
  int pending_delay_ = 0;
};

}  // namespace

int export_gif(const IntroData& block, const ExportOptions& options) {
  const char* command = options.command.empty() ? "retrace export --gif" : options.command.c_str();
  std::string error;
  uint32_t first = 0, last = 0;
  if (!recording_frames(block, options, first, last, error)) {
    report(command, error);
    return kExitUsage;
  }
  OutputFile out;
  if (!out.open_user_named(options.output, {}, error)) return failed(command, error);
  GifWriter writer(out, error);
  uint64_t sample = 0;  // the next GIF frame, at sample / 50 s
  bool write_failed = false;
  const auto add = [&](const HeadlessPlatform& p, uint32_t frame) {
    // Retrace first + k is on screen from k / 70.086 s on.
    if (sample * kRetraceMilliHz / (1000 * kGifRate) + first == frame) {
      if (!writer.add(p.screen_bytes(), p.dac())) {
        write_failed = true;
        return false;
      }
      ++sample;
    }
    return true;
  };
  play_recording(block, options, first, last, "gif", add);
  if (stop_asked()) {
    out.discard();
    return stopped(command);
  }
  if (write_failed || !writer.finish() || !out.commit(error)) {
    out.discard();
    return failed(command, error);
  }
  return kExitOk;
}

}  // namespace retrace
