// The host's child processes: what the child gets, what its failures say,
// and stopping it on a signal.
#include "host/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/scoped_signals.h"

namespace retrace {
namespace {

std::vector<std::string> sh(const std::string& script) { return {"sh", "-c", script}; }

// A temporary file to hand a child as its stdout.
class Capture {
 public:
  Capture() : file_(std::tmpfile()) {}
  ~Capture() { std::fclose(file_); }
  int fd() const { return ::fileno(file_); }
  std::string text() const { return read_from_start(fd()); }

 private:
  FILE* file_;
};

TEST(ChildProcess, FinishSaysWhyTheProgramFailed) {
  struct Case {
    const char* script;
    bool ok;
    const char* error;
  };
  const Case cases[] = {
      {"echo chatter >&2; exit 0", true, ""},
      {"echo first >&2; echo 'last words' >&2; echo >&2; exit 3", false, "sh failed: last words"},
      {"echo 'write: No space left on device' >&2; echo 'Conversion failed!' >&2; exit 1", false,
       "sh failed: no space left on the device"},
      {"exit 1", false, "sh failed"},
      {"kill -9 $$", false, "sh failed"},
  };
  for (const Case& c : cases) {
    ChildProcess child("", nullptr);
    std::string error;
    ASSERT_TRUE(child.start(sh(c.script), -1, error)) << error;
    error.clear();
    EXPECT_EQ(child.finish(error), c.ok) << c.script;
    EXPECT_EQ(error, c.error) << c.script;
  }
}

TEST(ChildProcess, AProgramNotFoundIsNamedWithTheHint) {
  std::string error;
  ChildProcess hinted("on Debian: apt-get install nothing", nullptr);
  EXPECT_FALSE(hinted.start({"retrace-no-such-program"}, -1, error));
  EXPECT_EQ(error,
            "the retrace-no-such-program program is not installed or not on PATH "
            "(on Debian: apt-get install nothing)");
  ChildProcess plain("", nullptr);
  EXPECT_FALSE(plain.start({"retrace-no-such-program"}, -1, error));
  EXPECT_EQ(error, "the retrace-no-such-program program is not installed or not on PATH");
}

TEST(ChildProcess, ReadsWhatIsSentAndWritesToTheGivenStdout) {
  // More than a pipe holds, so the writes wait for the child and come back short.
  std::vector<uint8_t> bytes(300000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  Capture out;
  ChildProcess child("", nullptr);
  std::string error;
  ASSERT_TRUE(child.start({"cat"}, out.fd(), error)) << error;
  ASSERT_TRUE(child.send(bytes.data(), bytes.size()));
  ASSERT_TRUE(child.finish(error)) << error;
  EXPECT_EQ(out.text(), std::string(bytes.begin(), bytes.end()));
}

TEST(ChildProcess, SendFailsOnceTheChildStopsReading) {
  const int pipe_signal[] = {SIGPIPE};
  ScopedSignals ignore_pipe_signal(pipe_signal, SIG_IGN);
  ChildProcess child("", nullptr);
  std::string error;
  ASSERT_TRUE(child.start({"true"}, -1, error)) << error;
  const std::vector<uint8_t> bytes(1 << 20);
  EXPECT_FALSE(child.send(bytes.data(), bytes.size()));
  EXPECT_TRUE(child.finish(error)) << error;
}

TEST(ChildProcess, RunsInItsOwnGroupWithTheSignalsWeIgnoreAtTheirDefaults) {
  const int ignored[] = {SIGPIPE, SIGINT, SIGTERM};
  ScopedSignals ignore(ignored, SIG_IGN);
  Capture out;
  ChildProcess child("", nullptr);
  std::string error;
  ASSERT_TRUE(child.start(sh("sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status; "
                             "cut -d' ' -f5 /proc/self/stat"),
                          out.fd(), error))
      << error;
  ASSERT_TRUE(child.finish(error)) << error;
  std::istringstream lines(out.text());
  std::string mask, group;
  ASSERT_TRUE(std::getline(lines, mask) && std::getline(lines, group)) << out.text();
  const unsigned long long bits = std::strtoull(mask.c_str(), nullptr, 16);
  for (const int s : ignored)
    EXPECT_EQ(bits >> (s - 1) & 1, 0u) << "signal " << s << " still ignored";
  EXPECT_NE(std::stol(group), static_cast<long>(::getpgrp()));
}

// The stop check the exports use: a flag set by a signal handler.
volatile sig_atomic_t stop_asked = 0;
extern "C" void on_stop_signal(int) { stop_asked = 1; }

// Sends SIGUSR1 to the thread that made it, again and again until it is
// destroyed, so that one lands in whatever that thread is blocked in.
class SignalsToThisThread {
 public:
  SignalsToThisThread()
      : target_(::pthread_self()), thread_([this] {
          while (!done_) {
            ::pthread_kill(target_, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~SignalsToThisThread() {
    done_ = true;
    thread_.join();
  }

 private:
  pthread_t target_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(ChildProcess, AStopSignalEndsABlockedSendAndTheWait) {
  // A child that never reads and would run for half a minute: it must be
  // stopped by us (finish fails), not waited out (sleep ends with 0).
  const int stop_signal[] = {SIGUSR1};
  ScopedSignals handler(stop_signal, on_stop_signal);
  const int pipe_signal[] = {SIGPIPE};
  ScopedSignals ignore_pipe_signal(pipe_signal, SIG_IGN);
  const auto asked = [] { return stop_asked != 0; };
  std::string error;
  {
    stop_asked = 0;
    ChildProcess child("", asked);
    ASSERT_TRUE(child.start({"sleep", "30"}, -1, error)) << error;
    const std::vector<uint8_t> bytes(1 << 20);
    {
      SignalsToThisThread signals;
      EXPECT_FALSE(child.send(bytes.data(), bytes.size()));
    }
    EXPECT_FALSE(child.finish(error));
    EXPECT_EQ(error, "sleep failed");
  }
  {
    stop_asked = 0;
    ChildProcess child("", asked);
    ASSERT_TRUE(child.start({"sleep", "30"}, -1, error)) << error;
    SignalsToThisThread signals;
    EXPECT_FALSE(child.finish(error));
  }
  {
    // Asked before the wait begins.
    stop_asked = 1;
    ChildProcess child("", asked);
    ASSERT_TRUE(child.start({"sleep", "30"}, -1, error)) << error;
    EXPECT_FALSE(child.finish(error));
  }
}

}  // namespace
}  // namespace retrace
