#pragma once
// A block made in the tests, within every limit, with content that makes
// each part of the screen easy to tell apart.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/intro_data.h"

namespace retrace::testing {

// Ball image k is a filled disc of colour ball_colour(k) that shrinks with k,
// on colour 0; balls stand in a grid in the middle band.
constexpr uint8_t ball_colour(uint32_t k) { return static_cast<uint8_t>(1 + 10 * k); }

std::unique_ptr<IntroData> make_test_block();

void set_text(IntroData& block, const std::string& text);
void set_message(IntroData& block, const std::string& text);  // adds the "$"
std::string message_of(const IntroData& block);               // the message before its "$"
void set_positions(IntroData& block, const std::vector<std::pair<uint32_t, uint32_t>>& xy);
void set_speed(IntroData& block, uint16_t speed);  // keeps 2*words + speed = 328

std::vector<uint8_t> block_bytes(const IntroData& block);

}  // namespace retrace::testing
