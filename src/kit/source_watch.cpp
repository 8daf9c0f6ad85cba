#include "kit/source_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "host/files.h"
#include "host/paths.h"
#include "kit/intro_input.h"
#include "kit/intro_music.h"

namespace retrace {

namespace {

constexpr uint32_t kChanges =
    IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM;

// The folder `path`, opened one part after the other, so that a folder
// deeper than the system's path limit (a manifest's sources are read so)
// is reached too; -1 with errno.
int open_folder(const std::string& path) {
  int dir = ::open(path.empty() || path[0] != '/' ? "." : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t at = 0; dir >= 0 && at < path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    const int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int err = errno;
    ::close(dir);
    dir = next;
    errno = err;
  }
  return dir;
}

bool is_note(const std::string& line) { return line.find(": note: ") != std::string::npos; }

// A build's line as a window's title shows it: the file by its name alone,
// and no longer than a title bar holds.
std::string title_line(const std::string& line) {
  constexpr size_t kLongest = 160;
  std::string s = line;
  const size_t colon = s.find(": ");
  const size_t slash = s.rfind('/', colon);
  if (colon != std::string::npos && slash != std::string::npos) s.erase(0, slash + 1);
  if (s.size() > kLongest) {
    size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s = s.substr(0, cut) + "...";
  }
  return s;
}

}  // namespace

struct SourceWatch::Watcher {
  Watcher(std::string manifest_path, Moment from, const std::vector<std::string>& printed)
      : manifest(std::move(manifest_path)), moment(from) {
    for (const std::string& line : printed) {
      if (is_note(line)) notes.insert(line);
    }
  }
  ~Watcher() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  void run();
  bool take_changes();
  void rebuild();
  std::vector<std::string> with_manifest(const std::vector<std::string>& sources) const;
  bool watch(const std::vector<std::string>& files, std::string& error);

  const std::string manifest;
  const Moment moment;
  int inotify_fd = -1;
  int stop_fd = -1;
  std::map<int, std::set<std::string>> names;  // by watch: the file names that matter there
  std::set<std::string> notes;                 // the latest build's

  std::mutex mutex;  // guards what follows
  std::condition_variable ended;
  bool done = false;  // run() has returned
  News news = News::kNone;
  std::unique_ptr<Build> built = std::make_unique<Build>();
  std::string first_error;  // of the latest build
};

SourceWatch::SourceWatch(std::string manifest, Moment from, const std::vector<std::string>& printed)
    : w_(std::make_shared<Watcher>(std::move(manifest), from, printed)) {}

SourceWatch::~SourceWatch() {
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  if (::write(w_->stop_fd, &one, sizeof one) != sizeof one) {
    // Only a full counter fails, and then the thread has been told already.
  }
  // A build under way is waited for a moment; one that takes longer (a file
  // on a network share that hangs) must not keep the program from ending.
  // The thread holds what it uses, so it may run on until the process ends.
  std::unique_lock<std::mutex> lock(w_->mutex);
  if (w_->ended.wait_for(lock, kStopWait, [this] { return w_->done; })) {
    lock.unlock();
    thread_.join();
  } else {
    thread_.detach();
  }
}

std::vector<std::string> SourceWatch::Watcher::with_manifest(
    const std::vector<std::string>& sources) const {
  std::vector<std::string> files{manifest};
  files.insert(files.end(), sources.begin(), sources.end());
  return files;
}

bool SourceWatch::Watcher::watch(const std::vector<std::string>& files, std::string& error) {
  bool all = true;
  for (const std::string& f : files) {
    const std::string dir = folder_of(f);
    // Watched through the folder's descriptor: its path may be longer than
    // the system takes in one piece.
    const int fd = open_folder(dir);
    int wd = -1;
    if (fd >= 0) {
      const std::string by_fd = "/proc/self/fd/" + std::to_string(fd);
      wd = ::inotify_add_watch(inotify_fd, by_fd.c_str(), kChanges | IN_ONLYDIR);
      if (wd < 0 && errno == ENOENT)  // no /proc
        wd = ::inotify_add_watch(inotify_fd, dir.c_str(), kChanges | IN_ONLYDIR);
    }
    const int err = errno;
    if (fd >= 0) ::close(fd);
    if (wd < 0) {
      if (all) error = shown_path(dir) + ": cannot watch the folder: " + std::strerror(err);
      all = false;
      continue;
    }
    names[wd].insert(base_name(f));
  }
  return all;
}

bool SourceWatch::start(const std::vector<std::string>& sources, std::string& error) {
  w_->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  w_->stop_fd = ::eventfd(0, EFD_CLOEXEC);
  if (w_->inotify_fd < 0 || w_->stop_fd < 0) {
    error = std::string("cannot watch the sources: ") + std::strerror(errno);
    return false;
  }
  if (!w_->watch(w_->with_manifest(sources), error)) return false;
  thread_ = std::thread([w = w_] {
    w->run();
    std::lock_guard<std::mutex> lock(w->mutex);
    w->done = true;
    w->ended.notify_all();
  });
  return true;
}

ReplayFeed::News SourceWatch::news(Build& build) {
  std::lock_guard<std::mutex> lock(w_->mutex);
  const News n = w_->news;
  if (n == News::kRebuilt) {
    build = *w_->built;
  } else if (n == News::kFailed) {
    build.why = w_->first_error;
  }
  w_->news = News::kNone;
  return n;
}

// Reads what inotify has; true when a file the sources read was touched.
bool SourceWatch::Watcher::take_changes() {
  alignas(inotify_event) char buffer[16384];
  bool changed = false;
  for (;;) {
    const ssize_t n = ::read(inotify_fd, buffer, sizeof buffer);
    if (n <= 0) return changed;  // EAGAIN: all read
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if ((e->mask & IN_Q_OVERFLOW) != 0) {
        changed = true;  // events were lost: assume the worst
        continue;
      }
      const auto it = names.find(e->wd);
      if (e->len > 0 && it != names.end() && it->second.count(e->name) != 0) changed = true;
    }
  }
}

void SourceWatch::Watcher::rebuild() {
  auto build = std::make_unique<Build>();
  std::vector<std::string> errors, warnings;
  BuildFacts facts;
  const bool ok = build_sources(manifest, build->block, errors, warnings, &facts);
  // A note said at the last build and again now is news to nobody.
  std::set<std::string> said;
  for (const std::string& w : warnings) {
    if (is_note(w)) {
      said.insert(w);
      if (notes.count(w) != 0) continue;
    }
    std::fprintf(stderr, "retrace play: %s\n", w.c_str());
  }
  notes.swap(said);
  for (const std::string& e : errors) std::fprintf(stderr, "retrace play: %s\n", e.c_str());
  if (ok) {
    build->from = moment_retrace(moment, build->block);
    build->title = window_title(facts.name);
    if (const std::optional<IntroMusic> m = intro_music(facts.music, build->block)) {
      build->music = m->module;
      build->music_start = m->retrace;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    news = ok ? News::kRebuilt : News::kFailed;
    first_error = errors.empty() ? std::string() : title_line(errors.front());
    if (ok) built.swap(build);
  }
  // The manifest may now name other files, in other folders. One that
  // cannot be watched is missing, which the build has said.
  std::string error;
  watch(with_manifest(facts.sources), error);
}

void SourceWatch::Watcher::run() {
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
    pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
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
