#pragma once
// The DOS player's music through a Sound Blaster (the samples the program
// file carries, platform/dos_music_layout.h). Only the image built for an
// intro with music has it. Each step is silent and returns at once when
// there is no card, no BLASTER variable, no extended memory or no music:
// the intro then plays as it does without.
#include <stdint.h>

namespace retrace::dos {

// Before the intro starts: reads the samples into extended memory and sets
// the card playing silence by auto-init DMA from a ring buffer.
// `segment_base`: the linear address of the program's segment.
void music_open(uint32_t segment_base);
// After each retrace wait (the platform counts them as trace does): refills
// the ring from the DMA's position so that the sample playing now is the
// one the music reaches at this retrace.
void music_retrace();
// Fades out over a few milliseconds and stops the card (idempotent).
void music_stop();
// Stops, and gives the extended memory and the interrupt line back.
void music_close();

}  // namespace retrace::dos
