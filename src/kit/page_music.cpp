#include "kit/page_music.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace retrace {

bool put_page_music(std::vector<uint8_t>& page, std::span<const uint8_t> module, uint32_t start,
                    std::string& error) {
  const std::string_view room = kPageMusicRoom;
  const auto find_from = [&](std::vector<uint8_t>::iterator from) {
    return std::search(from, page.end(), room.begin(), room.end());
  };
  const auto at = find_from(page.begin());
  if (at == page.end() || find_from(at + 1) != page.end()) {
    error = "the page has no room for the music";
    return false;
  }
  // The element's text goes before its closing tag.
  const size_t text_at = static_cast<size_t>(at - page.begin()) + room.find("</script>");
  std::string text = std::to_string(start) + " ";
  const size_t prefix = text.size();
  text.resize(prefix + (module.size() + 2) / 3 * 4 + 1);
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + prefix), module.data(),
                  static_cast<int>(module.size()));
  text.pop_back();  // the encoder's terminating zero
  page.insert(page.begin() + static_cast<std::ptrdiff_t>(text_at), text.begin(), text.end());
  return true;
}

}  // namespace retrace
