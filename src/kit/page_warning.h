#pragma once
// A photosensitivity warning in the page, shown on its start screen before
// the intro runs; a click, a tap or a key starts it. The page with music
// already has the start screen (its gesture also starts the sound); a
// silent page gets it, with warning.js, only when it carries a warning, so
// a page without one stays as built.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace retrace {

// Puts `warning` and the intro's `name` on `page`'s start screen and makes
// the page wait there; false, with `error`, when `page` is not one of ours.
bool put_page_warning(std::vector<uint8_t>& page, std::string_view name, std::string_view warning,
                      std::string& error);

}  // namespace retrace
