#include "kit/source_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/paths.h"
#include "kit/intro_input.h"

namespace retrace {

namespace {

constexpr uint32_t kChanges =
    IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM;

}  // namespace

SourceWatch::SourceWatch(std::string manifest, Moment from)
    : manifest_(std::move(manifest)), from_(from) {}

SourceWatch::~SourceWatch() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    if (::write(stop_fd_, &one, sizeof one) != sizeof one) {
      // The thread sees the closed descriptors below at the latest.
    }
    thread_.join();
  }
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

std::vector<std::string> SourceWatch::with_manifest(const std::vector<std::string>& sources) const {
  std::vector<std::string> files{manifest_};
  files.insert(files.end(), sources.begin(), sources.end());
  return files;
}

bool SourceWatch::watch(const std::vector<std::string>& files, std::string& error) {
  bool all = true;
  for (const std::string& f : files) {
    const std::string dir = folder_of(f);
    const int wd = ::inotify_add_watch(inotify_fd_, dir.c_str(), kChanges | IN_ONLYDIR);
    if (wd < 0) {
      if (all) error = dir + ": cannot watch the folder: " + std::strerror(errno);
      all = false;
      continue;
    }
    names_[wd].insert(base_name(f));
  }
  return all;
}

bool SourceWatch::start(const std::vector<std::string>& sources, std::string& error) {
  inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (inotify_fd_ < 0 || stop_fd_ < 0) {
    error = std::string("cannot watch the sources: ") + std::strerror(errno);
    return false;
  }
  if (!watch(with_manifest(sources), error)) return false;
  thread_ = std::thread([this] { run(); });
  return true;
}

ReplayFeed::News SourceWatch::news(IntroData& block, uint32_t& from, std::string& title) {
  std::lock_guard<std::mutex> lock(mutex_);
  const News n = news_;
  if (n == News::kRebuilt) {
    block = *built_;
    from = built_from_;
    title = built_title_;
  }
  news_ = News::kNone;
  return n;
}

// Reads what inotify has; true when a file the sources read was touched.
bool SourceWatch::take_changes() {
  alignas(inotify_event) char buffer[16384];
  bool changed = false;
  for (;;) {
    const ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
    if (n <= 0) return changed;  // EAGAIN: all read
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if ((e->mask & IN_Q_OVERFLOW) != 0) {
        changed = true;  // events were lost: assume the worst
        continue;
      }
      const auto it = names_.find(e->wd);
      if (e->len > 0 && it != names_.end() && it->second.count(e->name) != 0) changed = true;
    }
  }
}

void SourceWatch::rebuild() {
  auto block = std::make_unique<IntroData>();
  std::vector<std::string> errors, warnings;
  BuildFacts facts;
  const bool ok = build_sources(manifest_, *block, errors, warnings, &facts);
  for (const std::string& w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
  for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
  uint32_t from = 1;
  if (ok) from = moment_retrace(from_, *block);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    news_ = ok ? News::kRebuilt : News::kFailed;
    if (ok) {
      built_.swap(block);
      built_from_ = from;
      built_title_ = window_title(facts.name);
    }
  }
  // The manifest may now name other files, in other folders. One that
  // cannot be watched is missing, which the build has said.
  std::string error;
  watch(with_manifest(facts.sources), error);
}

void SourceWatch::run() {
  // Signals are for the thread that plays.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  using Clock = std::chrono::steady_clock;
  bool pending = false;
  Clock::time_point first, last;
  for (;;) {
    int timeout = -1;
    if (pending) {
      const auto due = std::min(last + kQuiet, first + kLongest);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
      timeout = left.count() > 0 ? static_cast<int>(left.count()) + 1 : 0;
    }
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeout);
    if (n < 0 && errno != EINTR) return;
    if ((fds[1].revents & POLLIN) != 0) return;
    const auto now = Clock::now();
    if ((fds[0].revents & POLLIN) != 0 && take_changes()) {
      if (!pending) first = now;
      last = now;
      pending = true;
      continue;
    }
    if (pending && now >= std::min(last + kQuiet, first + kLongest)) {
      pending = false;
      rebuild();
    }
  }
}

}  // namespace retrace
