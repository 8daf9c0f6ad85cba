#include "kit/page_warning.h"

#include <algorithm>
#include <string>

namespace retrace {

extern "C" const unsigned char web_start_style[], web_start_style_end[];
extern "C" const unsigned char web_start_screen[], web_start_screen_end[];
extern "C" const unsigned char web_warning_script[], web_warning_script_end[];

namespace {

std::string_view embedded(const unsigned char* begin, const unsigned char* end) {
  return {reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin)};
}

// Text as HTML shows it, in plain ASCII as the rest of the page (whatever
// charset a server claims); a colon too, so that no name reads as the
// block room's marker.
std::string escaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f &&
        std::string_view("&<>\":").find(static_cast<char>(c)) == std::string_view::npos) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // One UTF-8 sequence; a broken one shows as U+FFFD.
    const int length = c < 0x80         ? 1
                       : (c >> 5) == 6  ? 2
                       : (c >> 4) == 14 ? 3
                       : (c >> 3) == 30 ? 4
                                        : 0;
    uint32_t code = length == 1 ? c : length == 0 ? 0 : c & (0x7f >> length);
    bool ok = length > 0 && i + static_cast<size_t>(length) <= text.size();
    for (int k = 1; ok && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      ok = (next >> 6) == 2;
      code = code << 6 | (next & 0x3f);
    }
    if (!ok || code > 0x10ffff || (code >= 0xd800 && code < 0xe000)) code = 0xfffd;
    if (code < 0x20 || code == 0x7f) code = ' ';
    i += ok ? static_cast<size_t>(length) : 1;
    out += code == ' ' ? std::string(" ") : "&#" + std::to_string(code) + ";";
  }
  return out;
}

// Where `what` is in `page`, or npos when it is not there exactly once.
size_t find_once(const std::vector<uint8_t>& page, std::string_view what) {
  const auto at = std::search(page.begin(), page.end(), what.begin(), what.end());
  if (at == page.end() || std::search(at + 1, page.end(), what.begin(), what.end()) != page.end())
    return std::string_view::npos;
  return static_cast<size_t>(at - page.begin());
}

void insert(std::vector<uint8_t>& page, size_t at, std::string_view text) {
  page.insert(page.begin() + static_cast<std::ptrdiff_t>(at), text.begin(), text.end());
}

}  // namespace

bool put_page_warning(std::vector<uint8_t>& page, std::string_view name, std::string_view warning,
                      std::string& error) {
  const std::string_view screen = embedded(web_start_screen, web_start_screen_end);
  constexpr std::string_view kHidden = " hidden>", kName = "<p id=\"retrace-start-name\">";
  constexpr std::string_view kStyleEnd = "</style>",
                             kBlockRoom = "<script type=\"text/plain\" id=\"retrace-block\">";
  const size_t hidden = screen.find(kHidden), name_at = screen.find(kName);
  if (hidden == std::string_view::npos || name_at == std::string_view::npos) {
    error = "the page's start screen is not the kit's own";
    return false;
  }
  // Shown from the first paint, with the name and the warning filled in.
  std::string shown(screen.substr(0, hidden));
  shown += ">";
  shown += screen.substr(hidden + kHidden.size(), name_at + kName.size() - hidden - kHidden.size());
  shown += escaped(name);
  shown +=
      "</p><p id=\"retrace-warning\" style=\"max-width: 32em; margin: 0 1em 1em; color: "
      "#fff\">";
  shown += escaped(warning);
  const size_t name_end = screen.find("</p>", name_at);
  shown += screen.substr(name_end);

  const std::string script = "<script>\n" +
                             std::string(embedded(web_warning_script, web_warning_script_end)) +
                             "</script>\n";
  const size_t room = find_once(page, kBlockRoom);
  const size_t built = find_once(page, screen);
  if (room == std::string_view::npos ||
      (built == std::string_view::npos && find_once(page, kStyleEnd) == std::string_view::npos)) {
    error = "the page has no room for a warning";
    return false;
  }
  if (built != std::string_view::npos) {
    // The page with music: its own screen, which music.js leaves as it is
    // found when the gesture came first.
    page.erase(page.begin() + static_cast<std::ptrdiff_t>(built),
               page.begin() + static_cast<std::ptrdiff_t>(built + screen.size()));
    insert(page, built, shown);
    insert(page, room, script);
  } else {
    insert(page, room, shown + script);
    insert(page, find_once(page, kStyleEnd), embedded(web_start_style, web_start_style_end));
  }
  return true;
}

}  // namespace retrace
