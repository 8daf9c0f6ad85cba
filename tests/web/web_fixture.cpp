// Makes what the browser test compares against: a block to export, and the
// headless frames (as RGB) at retraces the browser was seen at, with the
// keystrokes it was given (queued as retrace K returns, as trace --key-at).
//   web_fixture block FILE [TURNS]  (prints the retrace the reveal ends at)
//   web_fixture frames BLOCK FILE [--key-at K]... N...
//   web_fixture module FILE  (a test module: a note every row)
//   web_fixture render MODULE FILE SAMPLES  (as src/music renders it:
//     S16 stereo at 48 kHz, from the start)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/block_file.h"
#include "host/files.h"
#include "music/music.h"
#include "platform/headless/headless_run.h"
#include "platform/vga.h"
#include "support/test_block.h"
#include "support/test_module.h"

using namespace retrace;

namespace {

// Holds markup, a tab, and bytes above 127, all to be shown as characters.
constexpr char kMessage[] = "Bye <b>now</b><script>x()</script>\t\x82\xB0\xE1!";

int write_block(const std::string& path, uint8_t turns) {
  auto block = testing::make_test_block();
  testing::set_message(*block, kMessage);
  block->turns_left = turns;
  std::string error;
  if (!save_user_file(path, testing::block_bytes(*block), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The first frame that shows the whole picture outside the text band.
  uint32_t revealed = 0;
  HeadlessRun run;
  run.on_frame = [&](const HeadlessPlatform& p, uint32_t frame) {
    for (uint32_t y = 0; y < kScreenHeight; ++y) {
      if (y >= block->scroll_row && y < block->scroll_row + kStripRows) continue;
      if (std::memcmp(p.screen_bytes() + kScreenWidth * y, block->picture + kScreenWidth * y,
                      kScreenWidth) != 0) {
        return true;
      }
    }
    revealed = frame;
    return false;
  };
  run_headless(*block, run);
  std::printf("%u\n", revealed);
  return revealed != 0 ? 0 : 1;
}

int write_frames(const std::string& block_path, const std::string& out, std::vector<uint32_t> keys,
                 std::vector<uint32_t> wanted) {
  IntroData block;
  std::string error;
  if (!load_block(block_path, block, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::map<uint32_t, std::vector<uint8_t>> frames;
  HeadlessRun run;
  run.key_at = std::move(keys);
  run.max_frames = *std::max_element(wanted.begin(), wanted.end());
  run.on_frame = [&](const HeadlessPlatform& p, uint32_t frame) {
    for (uint32_t n : wanted) {
      if (n != frame) continue;
      std::vector<uint8_t>& rgb = frames[frame];
      for (uint32_t i = 0; i < kScreenBytes; ++i) {
        for (uint32_t c = 0; c < 3; ++c)
          rgb.push_back(dac_to_8bit(p.dac()[3 * p.screen_bytes()[i] + c]));
      }
      break;
    }
    return true;
  };
  run_headless(block, run);
  std::vector<uint8_t> all;
  for (uint32_t n : wanted) {
    auto it = frames.find(n);
    if (it == frames.end()) {
      std::fprintf(stderr, "the intro has ended before retrace %u\n", n);
      return 1;
    }
    all.insert(all.end(), it->second.begin(), it->second.end());
  }
  if (!save_user_file(out, all, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

int write_module(const std::string& path) {
  TestModule m;
  m.every = 1;
  std::string error;
  if (!save_user_file(path, test_module(m), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

int write_render(const std::string& module_path, const std::string& out, uint64_t samples) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!read_file(module_path, music::kMaxModuleBytes, bytes, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::optional<music::Module> module = music::Module::read(bytes, error);
  if (!module) {
    std::fprintf(stderr, "%s %s\n", module_path.c_str(), error.c_str());
    return 1;
  }
  music::Renderer renderer(*module);
  std::vector<int16_t> pcm(samples * music::kChannels);
  renderer.render(pcm.data(), samples);
  const auto* raw = reinterpret_cast<const uint8_t*>(pcm.data());
  if (!save_user_file(out, std::vector<uint8_t>(raw, raw + pcm.size() * 2), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // A short opening keeps the browser test short; a long one leaves time to
  // tap in it.
  if ((args.size() == 2 || args.size() == 3) && args[0] == "block")
    return write_block(args[1], static_cast<uint8_t>(args.size() == 3 ? std::stoi(args[2]) : 3));
  if (args.size() >= 4 && args[0] == "frames") {
    std::vector<uint32_t> keys, wanted;
    for (size_t i = 3; i < args.size(); ++i) {
      const bool key = args[i] == "--key-at" && i + 1 < args.size();
      if (key) ++i;
      (key ? keys : wanted)
          .push_back(static_cast<uint32_t>(std::strtoul(args[i].c_str(), nullptr, 10)));
    }
    if (!wanted.empty()) return write_frames(args[1], args[2], keys, wanted);
  }
  if (args.size() == 2 && args[0] == "module") return write_module(args[1]);
  if (args.size() == 4 && args[0] == "render")
    return write_render(args[1], args[2], std::strtoull(args[3].c_str(), nullptr, 10));
  std::fprintf(stderr,
               "usage: web_fixture block FILE [TURNS] | frames BLOCK FILE [--key-at K]... N... | "
               "module FILE | render MODULE FILE SAMPLES\n");
  return 2;
}
