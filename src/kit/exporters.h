#pragma once
// The targets of `retrace export`. Each takes a block that has passed the
// check, writes `output` safely (temporary file, renamed on success), prints
// its own one-line errors on stderr and returns an exit status.
#include <cstdint>
#include <string>
#include <vector>

#include "core/intro_data.h"

namespace retrace {

struct ExportOptions {
  std::string block_path;
  std::string output;
  uint32_t frame = 0;              // --frame K (png)
  bool scale = false;              // --scale (png)
  std::vector<uint32_t> key_at;    // --key-at N, as in trace (gif, video)
  double seconds = 0;              // --seconds S, 0 = the default length (gif, video)
  bool lossless = false;           // --lossless (video)
};

int export_exe(const IntroData& block, const ExportOptions& options);
int export_web(const IntroData& block, const ExportOptions& options);
int export_dos(const IntroData& block, const ExportOptions& options);
int export_png(const IntroData& block, const ExportOptions& options);
int export_gif(const IntroData& block, const ExportOptions& options);
int export_video(const IntroData& block, const ExportOptions& options);

}  // namespace retrace
