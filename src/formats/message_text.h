#pragma once
// The parting message as a manifest writes it (UTF-8) and as the block
// holds it (code page 437, the text screen's characters on every platform).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace retrace {

// Each character becomes the code page 437 byte that shows it; U+0000..U+001F
// and U+007F stand for the control bytes of the same value (written as
// \u00XX escapes in TOML). False with a reason naming the first character
// that has no byte, and its place ("character N", counted from 0).
bool cp437_from_utf8(const std::string& utf8, std::vector<uint8_t>& bytes, std::string& why);

// Text for a code page 437 file (an info file): printable ASCII as
// itself, every other character code page 437 shows in its upper half as
// that byte, and anything else (a control, a character it lacks) as '?',
// counted in `replaced`.
std::string cp437_text(const std::string& utf8, size_t& replaced);

// The TOML string (quotes included) that cp437_from_utf8 reads back as
// exactly these bytes: printable ASCII as itself, controls and the
// no-break space as \u00XX escapes, the other bytes as their characters.
std::string toml_string_from_cp437(const uint8_t* bytes, size_t size);

// The same bytes as plain UTF-8 text, for scripts: each byte as the
// character it shows, the controls as the control characters they are.
std::string utf8_from_cp437(const uint8_t* bytes, size_t size);

}  // namespace retrace
