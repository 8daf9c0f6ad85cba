#pragma once
// The venetian-blind wipe and reveal: 25 bands of 8 rows, each written in
// three passes over the whole screen, one band per refresh.
#include <stdint.h>

namespace retrace {

struct PlayerState;

struct BandPass {
  uint8_t first_row;  // within the band
  uint8_t rows;
};

inline constexpr uint32_t kBands = 25;
inline constexpr uint32_t kBandRows = 8;
// Pass 3 starts at row 6, not 7: row 6 of every band is written twice.
inline constexpr BandPass band_passes[3] = {{0, 4}, {4, 3}, {6, 2}};

// Fills the screen with colour 0, band by band; 75 retraces.
void wipe_screen(PlayerState& s);

// Copies the picture into the work screen, then onto the screen band by band
// straight from the block; 75 retraces.
void reveal_picture(PlayerState& s);

}  // namespace retrace
