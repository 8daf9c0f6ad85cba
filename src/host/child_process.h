#pragma once
// Runs another program, without a shell, and feeds it through a pipe.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace retrace {

// The child runs in its own process group, so a Ctrl+C at the terminal
// reaches only us and we decide when it stops, and with SIGPIPE and the
// stop signals at their default handling, whatever we ignore or catch. Its
// stdin is a pipe written by send(); its stderr goes to a temporary file,
// read back only to say why it failed. Stopping it asks with SIGTERM and,
// after a short grace, ends it with SIGKILL.
// Writes all of `size` bytes into the pipe `fd`; false once its reader has
// gone (with SIGPIPE ignored) or `interrupted` (may be empty) says so, which
// is asked before every write: a signal that cuts a write short once some
// bytes are through returns their count, not EINTR.
bool write_to_pipe(int fd, const uint8_t* data, size_t size,
                   const std::function<bool()>& interrupted);

class ChildProcess {
 public:
  // `install_hint` ends the message when the program is not found (for
  // example "on Debian: apt-get install ffmpeg"; empty: none).
  // `interrupted` (may be empty) is asked when a signal cuts a write or a
  // wait short: true gives up the write, and stops the child while waiting
  // for it.
  ChildProcess(std::string install_hint, std::function<bool()> interrupted);
  ~ChildProcess();  // stops a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts args[0] (once), looked for on PATH, with `args` as its
  // arguments and `stdout_fd` (or /dev/null when negative) as its stdout.
  // `pass_fds` become the child's descriptors 3, 4, ...: files we opened,
  // which it reaches as /dev/fd/3 and on without looking up a name.
  bool start(const std::vector<std::string>& args, int stdout_fd, std::string& error,
             const std::vector<int>& pass_fds = {});

  // False once the child has stopped reading (with SIGPIPE ignored, which
  // would end us otherwise), or when interrupted.
  bool send(const uint8_t* data, size_t size);

  // Ends its input and waits for it (once, after a successful start).
  // False unless it exited with status 0, with "PROGRAM failed: " and the
  // line of its stderr that says most: a full disk wherever it is
  // reported, else the last line.
  bool finish(std::string& error);

  // Ends it, if it runs, and waits for it: SIGTERM, then SIGKILL once
  // kStopGraceMs have passed.
  void stop();

  static constexpr int kStopGraceMs = 2000;

 private:
  bool interrupted() const { return interrupted_ && interrupted_(); }
  void close_input();
  int wait(bool stopping);

  std::string install_hint_;
  std::function<bool()> interrupted_;
  std::string program_;
  pid_t pid_ = -1;
  int input_ = -1;
  int log_ = -1;
};

// Whether `program` is there to start: an executable file of that name in
// a folder on PATH, as start() looks for it. When not, `error` says so as
// start() would, ending with `install_hint` (empty: none).
bool program_on_path(const std::string& program, const std::string& install_hint,
                     std::string& error);

// Everything in the open file `fd`, from its start: what a child wrote to a
// temporary file given as its stdout.
std::string read_from_start(int fd);

}  // namespace retrace
