// Arbitrary bytes as a PNG source image. A decoded image must be whole
// (pixels = width x height, a palette of 1..256 colours) and must come back
// the same through our own encoder; anything refused must say why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/png_io.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrace;
  const std::vector<uint8_t> bytes(data, data + size);
  IndexedImage image;
  std::string error;
  if (!decode_indexed_png(bytes, image, error)) {
    if (error.empty()) fuzz::fail("a refused PNG with no message");
    return 0;
  }
  if (image.pixels.size() != static_cast<size_t>(image.width) * image.height)
    fuzz::fail("pixel count");
  if (image.palette.empty() || image.palette.size() > 256) fuzz::fail("palette size");
  std::vector<uint8_t> png;
  if (!encode_indexed_png(image, true, png, error)) fuzz::fail("cannot encode a decoded image");
  IndexedImage again;
  if (!decode_indexed_png(png, again, error)) fuzz::fail("cannot decode our own encoding");
  if (again.width != image.width || again.height != image.height || again.pixels != image.pixels ||
      again.palette.size() != image.palette.size() || again.alpha != image.alpha) {
    fuzz::fail("our encoding does not give the same image back");
  }
  return 0;
}
