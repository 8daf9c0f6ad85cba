#pragma once
// A word spelt in balls: [opening] word = "ZEP" in place of positions.
// Each letter is a small grid of ball places (capitals, digits and a few
// signs), laid out side by side and centred in the middle band.
#include <string>
#include <utility>
#include <vector>

namespace retrace {

// The characters a word may hold, for messages: "A..Z, 0..9, ...".
std::string ball_alphabet();

// The top-left corners [x, y] of the balls spelling `word`, letter by
// letter, each letter's from the top row down. Lower case is taken as
// upper case. False, with the reason, for a character outside the
// alphabet, a word of more balls than the player draws (30) or too wide
// for the screen.
bool lay_out_word(const std::string& word, std::vector<std::pair<int, int>>& corners,
                  std::string& error);

}  // namespace retrace
