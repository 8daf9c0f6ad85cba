#pragma once
// Which rows of screen memory differ from the picture a host last showed,
// so that the window and the web page redraw only those.
#include <stdint.h>
#include <string.h>

#include "platform/vga.h"

namespace retrace {

class ChangedRows {
 public:
  // The host shows colour 0 everywhere, as after the mode was set.
  void reset() {
    memset(shown_, 0, sizeof shown_);
    memset(changed_, 0, sizeof changed_);
  }

  // Compares `screen` with the picture last shown, row by row, and takes
  // the rows that differ as shown from now on. True if any row differs.
  bool update(const uint8_t* screen) {
    bool any = false;
    for (uint32_t y = 0; y < kScreenHeight; ++y) {
      const uint8_t* row = screen + kScreenWidth * y;
      uint8_t* seen = shown_ + kScreenWidth * y;
      changed_[y] = memcmp(row, seen, kScreenWidth) != 0;
      if (changed_[y]) {
        memcpy(seen, row, kScreenWidth);
        any = true;
      }
    }
    return any;
  }

  // Whether row y differed at the last update.
  bool changed(uint32_t y) const { return changed_[y]; }
  // The same, as kScreenHeight flags.
  const bool* flags() const { return changed_; }
  // The picture last shown, for drawing it again (a window uncovered or
  // resized between retraces).
  const uint8_t* shown() const { return shown_; }

 private:
  uint8_t shown_[kScreenBytes] = {};
  bool changed_[kScreenHeight] = {};
};

}  // namespace retrace
