#pragma once
// The music a DOS program carries: the module rendered by the kit to the
// samples a Sound Blaster plays, appended to the program file after the
// part DOS loads, and a trailer at the very end saying what they are. A
// program without music is the image as built, with no trailer.
//
// The samples: 8-bit unsigned mono at the card's rate 1,000,000 / 45 Hz
// (time constant 211, which every Sound Blaster from the 2.0 on plays
// exactly), first the intro part (from the music's start to where the
// module first comes back to its loop), then the loop part, which repeats
// for as long as the intro plays.
//
// Trailer, numbers little-endian: intro samples (4 bytes), loop samples
// (4), the retrace the music starts at (4), four zero bytes, then
// kDosMusicMarker. Freestanding: the DOS player and the kit include it.
#include <stddef.h>
#include <stdint.h>

namespace retrace {

inline constexpr char kDosMusicMarker[] = "RETRACE:DOSPCM:1";
inline constexpr size_t kDosMusicMarkerBytes = sizeof kDosMusicMarker - 1;
inline constexpr size_t kDosMusicTrailerBytes = 16 + kDosMusicMarkerBytes;

// The Sound Blaster's time constant and the rate it gives.
inline constexpr uint8_t kDosTimeConstant = 211;
inline constexpr uint32_t kDosRateNum = 1000000;  // samples a second, times kDosRateDen
inline constexpr uint32_t kDosRateDen = 256 - kDosTimeConstant;

// Samples a retrace at that rate: kDosRateNum * kDotsPerFrame /
// (kDosRateDen * kDotClockHz) = 2,873,600 / 9,063, about 317.07. The
// player adds kDosSamplesWhole a retrace and carries the remainder.
inline constexpr uint32_t kDosSamplesNum = 2873600;
inline constexpr uint32_t kDosSamplesDen = 9063;
inline constexpr uint32_t kDosSamplesWhole = kDosSamplesNum / kDosSamplesDen;
inline constexpr uint32_t kDosSamplesRest = kDosSamplesNum % kDosSamplesDen;

// The most samples a DOS program carries: 12 MiB, about nine minutes,
// within the extended memory of a 16 MiB machine.
inline constexpr uint32_t kDosMaxSamples = 12u << 20;

}  // namespace retrace
