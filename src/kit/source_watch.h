#pragma once
// retrace play --watch: rebuilds the sources whenever a file they read is
// saved, and hands each new block to the window. A thread of its own waits
// on the files' folders (inotify, so both writes in place and saves by
// rename are seen), gathers a burst of changes into one build, and builds
// off the thread that keeps the retraces, so a failed build never makes
// the block that plays stutter.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/intro_data.h"
#include "kit/authoring_platform.h"
#include "kit/timeline.h"

namespace retrace {

class SourceWatch final : public ReplayFeed {
 public:
  // After the last change of a burst, this long without another starts the
  // build; a burst that goes on is built this long after it began.
  static constexpr std::chrono::milliseconds kQuiet{30}, kLongest{150};
  // When the intro ends, a build still running after this long is left to
  // the end of the process: the program ends all the same.
  static constexpr std::chrono::milliseconds kStopWait{500};

  // `printed`: the lines the first build printed (its notes are not said again).
  SourceWatch(std::string manifest, Moment from, const std::vector<std::string>& printed = {});
  ~SourceWatch();
  SourceWatch(const SourceWatch&) = delete;
  SourceWatch& operator=(const SourceWatch&) = delete;

  // Watches the folders of the manifest and of `sources`, the files it
  // reads (as its build found them); false with one line.
  bool start(const std::vector<std::string>& sources, std::string& error);

  News news(Build& build) override;

  // What the thread uses, kept alive by the thread itself as long as it runs.
  struct Watcher;

 private:
  std::shared_ptr<Watcher> w_;
  std::thread thread_;
};

}  // namespace retrace
