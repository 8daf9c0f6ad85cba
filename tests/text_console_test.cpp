// The text screen's conversion of the parting message for a terminal.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <string>

#include "platform/cp437.h"
#include "platform/sdl/text_console.h"

namespace retrace {
namespace {

std::string message(const std::string& bytes) { return bytes + "$"; }
const uint8_t* u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

TEST(TextConsole, MessageBytesAsTheTerminalShowsThem) {
  struct Case {
    std::string bytes, terminal;
  };
  const Case cases[] = {
      {"Bye!", "Bye!"},
      {"\x80\x81\x82", "\u00C7\u00FC\u00E9"},
      {"\xB0\xC9\xCD\xBB\xDB", "\u2591\u2554\u2550\u2557\u2588"},
      {"\xE1\xE3\xF1\xFE\xFF", "\u00DF\u03C0\u00B1\u25A0\u00A0"},
      {"a\r\nb\tc\x07\x08", "a\r\nb\tc\x07\x08"},
      // No escape sequence reaches the terminal.
      {"\x1B[2Jx\x01\x7F", "\u2190[2Jx\u263A\u2302"},
  };
  for (const Case& c : cases) {
    const std::string m = message(c.bytes);
    EXPECT_EQ(message_for_terminal(u8(m)), c.terminal) << c.bytes;
    EXPECT_EQ(message_bytes(u8(m)), c.bytes);
  }
  // Up to the first "$" only.
  EXPECT_EQ(message_bytes(u8(std::string("one$two$"))), "one");
  EXPECT_EQ(message_for_terminal(u8(std::string("$"))), "");
}

// Our table against the C library's own code page 437 for the bytes that
// are characters in both (the C library keeps 0..31 and 127 as controls).
TEST(TextConsole, CodePage437AgreesWithTheCLibrary) {
  iconv_t cd = iconv_open("WCHAR_T", "IBM437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 32; b < 256; ++b) {
    if (b == 127) continue;
    char in[1] = {static_cast<char>(b)};
    wchar_t out[2] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = sizeof out;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << b;
    EXPECT_EQ(static_cast<char16_t>(out[0]), kCp437[b]) << "byte " << b;
  }
  iconv_close(cd);
}

}  // namespace
}  // namespace retrace
