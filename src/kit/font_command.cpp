/*
 * Writes the 8x8 font either as raw bytes to standard output or, when a PNG path is given, as a
 * drawn glyph sheet. add_font_command registers the subcommand, and its callback passes the path
 * to font, whose result becomes the exit status.
 */
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/png_io.h"
#include "host/files.h"
#include "host/scoped_signals.h"
#include "kit/commands.h"
#include "kit/outcome.h"
#include "platform/font8x8.h"

namespace retrace {

namespace {

int font(const std::string& png_path) {
  const char* command = "retrace font";
  StopSignals stop;
  std::string error;
  // An empty path means --png was not given. Only this raw branch refuses a terminal.
  if (png_path.empty()) {
    if (::isatty(STDOUT_FILENO)) {
      std::fprintf(stderr,
                   "%s: standard output is a terminal, and the font is 1,024 bytes of binary "
                   "data: redirect it (retrace font > font.bin) or draw it with --png FILE\n",
                   command);
      return kExitFailed;
    }
    std::fwrite(font_8x8_table, 1, sizeof font_8x8_table, stdout);
    return kExitOk;  // a failed write to standard output is reported by main
  }
  // 16 glyphs a row, 8 rows: glyph c at column c % 16, row c / 16.
  IndexedImage sheet;
  sheet.width = 16 * 8;
  sheet.height = 8 * 8;
  sheet.pixels.assign(sheet.width * sheet.height, 0);
  sheet.palette = {{0, 0, 0}, {170, 170, 170}};
  for (uint32_t c = 0; c < 128; ++c) {
    for (uint32_t r = 0; r < 8; ++r) {
      for (uint32_t x = 0; x < 8; ++x) {
        // The high bit of a row byte is the leftmost pixel. Glyph 65 takes bytes 520 to 527 and
        // lands in column 1, row 4, so its top left pixel is at x 8, y 32.
        const bool set = font_8x8_table[8 * c + r] & (0x80u >> x);
        sheet.pixels[(8 * (c / 16) + r) * sheet.width + 8 * (c % 16) + x] = set ? 1 : 0;
      }
    }
  }
  std::vector<uint8_t> png;
  if (!encode_indexed_png(sheet, false, png, error) || !save_user_file(png_path, png, error))
    return failed(command, error);
  return kExitOk;
}

}  // namespace

void add_font_command(CLI::App& app, int& status) {
  auto* cmd = app.add_subcommand("font", "Write the 8x8 font the scroller uses (1,024 bytes, raw)");
  cmd->footer(kExitStatusText);  // it takes no BLOCK
  // Shared with the callback, because CLI11 fills it in while parsing, after this function has
  // returned.
  auto png = std::make_shared<std::string>();
  cmd->add_option("--png", *png,
                  "draw it as a 16 x 8 glyph sheet into this PNG instead (- for standard output)");
  cmd->callback([png, &status] { status = font(*png); });
}

}  // namespace retrace
