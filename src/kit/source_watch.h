#pragma once
// retrace play --watch: rebuilds the sources whenever a file they read is
// saved, and hands each new block to the window. A thread of its own waits
// on the files' folders (inotify, so both writes in place and saves by
// rename are seen), gathers a burst of changes into one build, and builds
// off the thread that keeps the retraces, so a failed build never makes
// the block that plays stutter.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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

  SourceWatch(std::string manifest, Moment from);
  ~SourceWatch();
  SourceWatch(const SourceWatch&) = delete;
  SourceWatch& operator=(const SourceWatch&) = delete;

  // Watches the folders of the manifest and of `sources`, the files it
  // reads (as its build found them); false with one line.
  bool start(const std::vector<std::string>& sources, std::string& error);

  News news(IntroData& block, uint32_t& from, std::string& title) override;

 private:
  void run();
  bool take_changes();
  void rebuild();
  std::vector<std::string> with_manifest(const std::vector<std::string>& sources) const;
  bool watch(const std::vector<std::string>& files, std::string& error);

  const std::string manifest_;
  const Moment from_;
  int inotify_fd_ = -1;
  int stop_fd_ = -1;
  std::map<int, std::set<std::string>> names_;  // by watch: the file names that matter there
  std::thread thread_;

  std::mutex mutex_;  // guards what follows
  News news_ = News::kNone;
  std::unique_ptr<IntroData> built_ = std::make_unique<IntroData>();
  uint32_t built_from_ = 1;
  std::string built_title_;
};

}  // namespace retrace
