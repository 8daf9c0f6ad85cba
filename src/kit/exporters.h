#pragma once
// The targets of `retrace export`. Each takes a block that has passed the
// check, writes `output` safely (temporary file, renamed on success), prints
// its own one-line errors on stderr and returns an exit status (kExit...).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/intro_data.h"
#include "formats/manifest.h"
#include "host/exit_status.h"

namespace retrace {

struct ExportOptions {
  std::string block_path;
  std::string output;
  uint32_t frame = 0;            // --frame K (png)
  bool scale = false;            // --scale (png)
  std::vector<uint32_t> key_at;  // --key-at N, as in trace (gif, video)
  double seconds = 0;            // --seconds S, 0 = the default length (gif, video)
  std::string from;              // --from WHEN, empty = the start (gif, video)
  bool lossless = false;         // --lossless (video)
  std::string title;             // --title (players)
  // The intro's name, when the block was built from sources: the title's default.
  std::string name;
  // The sources' [music], when they have one.
  std::optional<MusicSource> music;
  // A photosensitivity warning the page shows before the intro starts
  // (--web); empty for none.
  std::string flash_warning;
  // The same bytes from the same frames on any machine with the same ffmpeg
  // (video): a fixed number of encoder threads, no version tags.
  bool reproducible = false;
  // What starts each line the export prints; "" for "retrace export --FORMAT".
  std::string command;
};

// The standalone players: --exe (the Linux player), --web, --dos,
// --windows.
enum class PlayerKind { kLinux, kWeb, kDos, kWindows };

int export_player(PlayerKind kind, const IntroData& block, const ExportOptions& options);
int export_png(const IntroData& block, const ExportOptions& options);
int export_gif(const IntroData& block, const ExportOptions& options);
int export_video(const IntroData& block, const ExportOptions& options);

// The video needs the ffmpeg and ffprobe programs, which come in one package.
inline constexpr const char* kFfmpegHint = "on Debian: apt-get install ffmpeg";

}  // namespace retrace
