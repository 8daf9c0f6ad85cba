/*
 * Runs another program with a pipe as its standard input and its standard error kept in a
 * temporary file, and turns a failure into a one-line message. start comes first, then send as
 * often as needed, then finish, which closes the pipe and waits for the exit status. stop, which
 * the destructor also calls, ends the child early. pid_ and input_ are -1 while there is no child
 * or no open pipe, and the interrupted callback is asked between writes and around waits.
 */
#include "host/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "host/files.h"

extern char** environ;

namespace retrace {

namespace {

// Takes the last line, where programs tend to name the cause: "a\nb\n" gives "b". A full disk is
// looked for in the whole text, since later lines may only report what followed from it.
std::string telling_line(std::string text) {
  if (text.find("No space left on device") != std::string::npos)
    return "no space left on the device";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t nl = text.find_last_of('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

std::string not_installed(const std::string& program, const std::string& install_hint) {
  std::string error = "the " + program + " program is not installed or not on PATH";
  if (!install_hint.empty()) error += " (" + install_hint + ")";
  return error;
}

}  // namespace

bool program_on_path(const std::string& program, const std::string& install_hint,
                     std::string& error) {
  // As in a shell, a name with a slash is a path already and PATH is not searched.
  if (program.find('/') != std::string::npos) {
    if (::access(program.c_str(), X_OK) == 0) return true;
    error = not_installed(program, install_hint);
    return false;
  }
  // posix_spawnp's own search: PATH, or its default when PATH is unset.
  const char* env = std::getenv("PATH");
  const std::string path = env != nullptr ? env : "/bin:/usr/bin";
  size_t at = 0;
  for (;;) {
    const size_t colon = path.find(':', at);
    std::string folder = path.substr(at, colon == std::string::npos ? colon : colon - at);
    // An empty element in PATH stands for the current folder.
    if (folder.empty()) folder = ".";
    const std::string file = folder + "/" + program;
    struct stat st {};
    // Execute permission alone is not enough, because a folder can have it too.
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0)
      return true;
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  error = not_installed(program, install_hint);
  return false;
}

// As much of it as can be read: a message cut short still says something.
std::string read_from_start(int fd) {
  // The child wrote through a duplicate of this descriptor, and duplicates share one file offset,
  // so it stands after the messages and has to be moved back before reading.
  std::vector<uint8_t> bytes;
  std::string ignored;
  ::lseek(fd, 0, SEEK_SET);
  read_open_file(fd, "", SIZE_MAX, bytes, ignored);
  return std::string(bytes.begin(), bytes.end());
}

ChildProcess::ChildProcess(std::string install_hint, std::function<bool()> interrupted)
    : install_hint_(std::move(install_hint)), interrupted_(std::move(interrupted)) {}

// stop does nothing once finish has collected the child, so this is right after any outcome.
ChildProcess::~ChildProcess() {
  stop();
  if (log_ >= 0) ::close(log_);
}

// `args` needs at least the program's name. A negative `stdout_fd` discards the output, and
// `pass_fds` become descriptors 3, 4 and so on in the child. The caller's own descriptors stay
// open.
bool ChildProcess::start(const std::vector<std::string>& args, int stdout_fd, std::string& error,
                         const std::vector<int>& pass_fds) {
  program_ = args[0];
  FILE* log = std::tmpfile();
  if (!log) {
    error = "cannot make a file for " + program_ + "'s messages: " + std::strerror(errno);
    return false;
  }
  // tmpfile's file has no name left to delete and lives as long as a descriptor does; the
  // duplicate keeps it after fclose.
  log_ = ::dup(::fileno(log));
  std::fclose(log);
  int fds[2];
  // Without close-on-exec the child would inherit the write end too and never see the end of its
  // own input. The dup2 copies made below do not carry the flag, so they survive.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  int devnull = -1;
  if (stdout_fd < 0) devnull = stdout_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, log_, 2);
  // Each through a copy above the numbers they go to, so that none is
  // overwritten before its turn (a file we opened may well be 3 or 4).
  std::vector<int> passed;
  for (size_t i = 0; i < pass_fds.size(); ++i) {
    // For {7, 3} the copies might be 10 and 11, which then go to 3 and 4. Directly, moving 7 to 3
    // would destroy the second file before it was moved.
    const int copy = ::fcntl(pass_fds[i], F_DUPFD_CLOEXEC, 10);
    if (copy < 0) {
      error = "cannot pass a file to " + program_ + ": " + std::strerror(errno);
      posix_spawn_file_actions_destroy(&actions);
      for (int c : passed) ::close(c);
      ::close(fds[0]);
      ::close(fds[1]);
      if (devnull >= 0) ::close(devnull);
      return false;
    }
    passed.push_back(copy);
    posix_spawn_file_actions_adddup2(&actions, copy, 3 + static_cast<int>(i));
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // What we ignore would stay ignored in the child, and what we catch
  // would fall back to the default there anyway: say so.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A process group of its own keeps a Ctrl-C at the terminal from reaching the child directly;
  // this process decides when to stop it.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  const int rc = ::posix_spawnp(&pid_, program_.c_str(), &actions, &attr, argv.data(), environ);
  // Cleaned up whether or not the spawn worked. The read end must be closed here, or writes after
  // the child's death would fill the pipe and block where they should fail.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  if (devnull >= 0) ::close(devnull);
  for (int copy : passed) ::close(copy);
  // posix_spawnp returns the error number and does not promise to set errno.
  if (rc != 0) {
    ::close(fds[1]);
    pid_ = -1;
    if (rc == ENOENT) {
      error = not_installed(program_, install_hint_);
    } else {
      error = "cannot start " + program_ + ": " + std::strerror(rc);
    }
    return false;
  }
  input_ = fds[1];
  return true;
}

// Goes on after partial writes until all is sent. A closed pipe comes back as a failed write only
// while this process ignores SIGPIPE; by default the signal would end it.
bool write_to_pipe(int fd, const uint8_t* data, size_t size,
                   const std::function<bool()>& interrupted) {
  while (size > 0) {
    if (interrupted && interrupted()) return false;
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      // Back to the top, where the callback is asked before the write is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ChildProcess::send(const uint8_t* data, size_t size) {
  return write_to_pipe(input_, data, size, interrupted_);
}

bool ChildProcess::finish(std::string& error) {
  // Has to come before the wait: a child that reads to the end of its input would otherwise wait
  // for more while this process waits for it.
  close_input();
  const int status = wait(false);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  const std::string message = telling_line(read_from_start(log_));
  error = program_ + " failed" + (message.empty() ? std::string() : ": " + message);
  return false;
}

void ChildProcess::stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  // After the SIGTERM, so that the child is less likely to take the end of input as complete data
  // and finish normally.
  close_input();
  wait(true);
}

void ChildProcess::close_input() {
  if (input_ >= 0) ::close(input_);
  // Makes a second call harmless; the old number may by then belong to another file.
  input_ = -1;
}

int ChildProcess::wait(bool stopping) {
  int status = 0;
  // Asked before waiting too: the signal may have come just before.
  stopping = stopping || interrupted();
  if (stopping) ::kill(pid_, SIGTERM);
  // While stopping, the wait polls, and a child that ignores SIGTERM is
  // killed once the grace has passed.
  int waited_ms = 0;
  for (;;) {
    // Blocks in the normal case, where a signal breaks the call off with EINTR and the callback is
    // asked; polls once stopping.
    const pid_t r = ::waitpid(pid_, &status, stopping ? WNOHANG : 0);
    if (r == pid_ || (r < 0 && errno != EINTR)) break;
    if (!stopping) {
      if (interrupted()) {
        stopping = true;
        ::kill(pid_, SIGTERM);
      }
      continue;
    }
    if (r == 0) {
      if (waited_ms >= kStopGraceMs) {
        ::kill(pid_, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this wait may block.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      const timespec step{0, 10 * 1000 * 1000};
      ::nanosleep(&step, nullptr);
      waited_ms += 10;
    }
  }
  // Once collected, the number may be given to another process and must not be signalled again.
  pid_ = -1;
  return status;
}

}  // namespace retrace
