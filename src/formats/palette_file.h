#pragma once
// Palette files in the JASC-PAL text form that most pixel-art editors read
// and write: 8-bit red, green, blue per line. The block keeps 6-bit DAC
// values; see platform/vga.h for the exact mapping both ways.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/png_io.h"

namespace retrace {

// Parses a JASC-PAL text. On failure returns false with a one-line reason
// that starts with `name` and, where it helps, the line number.
bool parse_jasc_pal(const std::string& name, const std::vector<uint8_t>& text,
                    std::vector<Rgb8>& colours, std::string& error);

// The JASC-PAL text of `colours` (CRLF line ends, as the format's home tools write).
std::string format_jasc_pal(const std::vector<Rgb8>& colours);

}  // namespace retrace
