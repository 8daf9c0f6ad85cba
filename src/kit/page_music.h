#pragma once
// The music the page of an intro with music carries: the page built with
// the music code has one empty room for it, an element that export fills
// with the retrace the music starts at, a space and the module in base64
// (music.js reads it back). The page of a silent intro has no such room.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace retrace {

inline constexpr char kPageMusicRoom[] =
    "<script type=\"text/plain\" id=\"retrace-music\"></script>";

// Fills the room of `page` with `module` starting at retrace `start`; false,
// with `error`, when the page has not exactly one empty room.
bool put_page_music(std::vector<uint8_t>& page, std::span<const uint8_t> module, uint32_t start,
                    std::string& error);

}  // namespace retrace
