/*
 * Wipe and reveal share one loop that waits for a retrace, then hands its writer a byte range:
 * band 3 in the second pass starts at 320 * (24 + 4) = 8960 and takes 960 bytes.
 */
#include "compose/bands.h"

#include "core/bytes.h"
#include "core/player_state.h"

namespace retrace {

namespace {

// Calls write(first_byte, byte_count) for each band of each pass, after a retrace.
template <typename Write>
void for_each_band(PlayerState& s, Write write) {
  for (const BandPass& pass : band_passes) {
    for (uint32_t band = 0; band < kBands; ++band) {
      s.platform->wait_for_retrace();
      write(kScreenWidth * (kBandRows * band + pass.first_row), kScreenWidth * pass.rows);
    }
  }
}

}  // namespace

void wipe_screen(PlayerState& s) {
  for_each_band(s, [&](uint32_t start, uint32_t count) {
    fill_bytes(s.platform->screen() + start, 0, count);
  });
}

void reveal_picture(PlayerState& s) {
  // present_rows copies from the work screen, so without this a later call would cover the picture
  // with old rows.
  copy_bytes(s.work.pixels, s.data.picture, kScreenBytes);
  for_each_band(s, [&](uint32_t start, uint32_t count) {
    copy_bytes(s.platform->screen() + start, s.data.picture + start, count);
  });
}

}  // namespace retrace
