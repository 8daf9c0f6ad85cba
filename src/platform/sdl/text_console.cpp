#include "platform/sdl/text_console.h"

#include <iconv.h>
#include <unistd.h>

#include <cerrno>

namespace retrace {

namespace {

// Code page 437's pictures for the control bytes (0 shows as a blank).
constexpr char16_t kControlPictures[32] = {
    u' ',    u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC'};

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The upper half through the C library's own code page 437 table.
void append_upper(std::string& out, uint8_t byte) {
  static iconv_t cd = iconv_open("UTF-8", "IBM437");
  char in[1] = {static_cast<char>(byte)};
  char buf[8];
  char* ip = in;
  char* op = buf;
  size_t il = 1, ol = sizeof buf;
  if (cd != reinterpret_cast<iconv_t>(-1) && iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1)) {
    out.append(buf, static_cast<size_t>(op - buf));
  } else {
    out += '?';
  }
}

void write_all(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to write; the player takes services to succeed
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::string message_bytes(const uint8_t* text) {
  std::string out;
  for (const uint8_t* p = text; *p != '$'; ++p) out += static_cast<char>(*p);
  return out;
}

std::string message_for_terminal(const uint8_t* text) {
  std::string out;
  for (const uint8_t* p = text; *p != '$'; ++p) {
    const uint8_t b = *p;
    if (b == 7 || b == 8 || b == 9 || b == 10 || b == 13) {
      out += static_cast<char>(b);
    } else if (b < 32) {
      append_utf8(out, kControlPictures[b]);
    } else if (b == 127) {
      append_utf8(out, u'\u2302');
    } else if (b < 128) {
      out += static_cast<char>(b);
    } else {
      append_upper(out, b);
    }
  }
  return out;
}

void enter_text_mode() {
  if (::isatty(STDOUT_FILENO)) write_all("\x1b[H\x1b[2J");
}

void print_to_console(const uint8_t* text) {
  write_all(::isatty(STDOUT_FILENO) ? message_for_terminal(text) : message_bytes(text));
}

}  // namespace retrace
