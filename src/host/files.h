#pragma once
// Reading inputs and writing outputs without leaving a broken file behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace retrace {

// Why a file could not be read.
enum class ReadError { none, missing, denied, not_a_file, too_large, failed };

struct ReadResult {
  ReadError error = ReadError::none;
  explicit operator bool() const { return error == ReadError::none; }
};

// Reads a whole regular file of at most max_size bytes. On failure the
// result says why, and `error` holds a one-line reason naming the file
// ("FILE: no such file or folder", ...).
ReadResult read_file(const std::string& path, size_t max_size, std::vector<uint8_t>& bytes,
                     std::string& error);

// Writes `bytes` to `path` so that a failure leaves nothing behind: into a
// temporary file in the same folder, renamed over `path` once complete. An
// existing path that is not a regular file (a device, a pipe, /dev/stdout)
// is written in place instead, never replaced.
bool save_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// The same, for outputs written piece by piece: open() creates the temporary,
// commit() renames it into place; destroying an uncommitted one removes it.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  bool open(const std::string& path, std::string& error);
  bool write(const void* data, size_t size, std::string& error);
  bool commit(std::string& error);
  void discard();
  int fd() const { return fd_; }
  // Where the bytes go until commit (the path itself when written in place).
  const std::string& working_path() const { return temp_; }

 private:
  std::string path_;
  std::string target_;  // what the rename replaces: path_, or the file a link names
  std::string temp_;
  int fd_ = -1;
  bool in_place_ = false;
};

}  // namespace retrace
