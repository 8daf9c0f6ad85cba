#pragma once
// Reading inputs and writing outputs without leaving a broken file behind,
// and without writing wherever a link planted at an output's name points.
//
// Who chose an output's name decides what a link found there means, and
// every call site says which it is:
// - a name the user gave (-o FILE) is taken as the user means it: a link to
//   a regular file has that file replaced (the link stays), "-" is
//   standard output;
// - a name the command chose itself inside a folder (unpack's files, frame
//   files) never follows a link: one found there is refused, or replaced by
//   the new file when the command was told to replace its files.
// Every regular file, wherever it is, is replaced through a temporary in
// its folder, renamed over it once complete; a replaced file keeps its
// permissions. Only character devices and FIFOs are written in place (a
// block device or a socket is refused). Nothing is committed once a stop signal has come
// (StopSignals).
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/paths.h"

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

// The same, only if `path` is a regular file (a link to one is followed): a
// FIFO, a device or a socket is refused without waiting on it, the message
// ending in `rule` ("a manifest must be a regular file").
ReadResult read_regular_file(const std::string& path, const char* rule, size_t max_size,
                             std::vector<uint8_t>& bytes, std::string& error);

// The same from a file already open (left open); `shown` names it in messages.
ReadResult read_open_file(int fd, const std::string& shown, size_t max_size,
                          std::vector<uint8_t>& bytes, std::string& error);

// Why a call failed with errno `err`, as the kit's messages say it ("no
// space left on the device").
std::string failure_reason(int err);

// A path as messages show it: control bytes escaped.
ShownName shown_path(const std::string& path);

// Why an output the user named cannot be written where it stands, by what
// its name holds (st_mode, links followed), or nullptr: a socket cannot be
// opened, a block device is never written.
const char* unwritable_output(mode_t mode);

class Folder;

// Reads `relative` (a path inside `folder`, subfolders allowed) only if it
// is a regular file there: each part is opened from the one before without
// following a link, so nothing outside the folder is reached, and a link,
// an absolute path, "..", a FIFO or a device is refused with the reason
// (without opening it, so nothing blocks).
ReadResult read_file_inside(const Folder& folder, const std::string& relative, size_t max_size,
                            std::vector<uint8_t>& bytes, std::string& error);

// The files a command reads, known by device and inode (through links), so
// that no output replaces one of them.
class InputFiles {
 public:
  // A name that cannot be found is left out: it cannot be replaced either.
  void add(const std::string& path);
  // False, with "OUTPUT: is the same file as the input INPUT; ...", when the
  // output the user named ("-": standard output) is one of the inputs.
  bool check_output(const std::string& output, std::string& error) const;
  // The input that `st` describes, or nullptr.
  const std::string* find(const struct stat& st) const;

 private:
  struct Input {
    std::string path;
    dev_t dev;
    ino_t ino;
  };
  std::vector<Input> inputs_;
};

// A folder opened once, so that the files a command names inside it are
// found there even if its path is changed meanwhile.
class Folder {
 public:
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  // The folder `path` (a name the user gave: links are followed), made
  // first when `make` and it is missing, with its parent there.
  bool open(const std::string& path, bool make, std::string& error);
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool made() const { return made_; }
  bool is_empty() const;
  // Removes the folder again if open() made it and it is still empty.
  void remove_if_made();

  // Files that no output in this folder may replace.
  InputFiles inputs;

 private:
  std::string path_;
  int fd_ = -1;
  bool made_ = false;
};

// What a command's own output does about a link (or a FIFO, a device)
// found at its name: refuse it, or replace it by the new file.
enum class AtLink { kRefuse, kReplace };

// What an output the user named holds.
struct OutputKind {
  bool binary = true;        // refused on a terminal
  unsigned new_mode = 0666;  // a new file's permissions, less the umask; a replaced
                             // file keeps its own (an executable gains x where it has r)
};

// An output written piece by piece: open*() makes the temporary (or opens
// the device), commit() renames it into place; destroying an uncommitted
// one removes it.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  bool open_user_named(const std::string& path, const OutputKind& kind, std::string& error);
  bool open_command_named(const Folder& folder, const std::string& name, AtLink at_link,
                          std::string& error);
  bool write(const void* data, size_t size, std::string& error);
  bool commit(std::string& error);
  void discard();

  // Where the bytes go until commit: the temporary, or the device itself.
  int fd() const { return fd_; }
  // A device, a FIFO, a socket or a standard stream: written where it is,
  // never replaced, and not sought in.
  bool in_place() const { return in_place_; }
  // The output as messages name it.
  const std::string& shown() const { return shown_; }

 private:
  friend class FolderFiles;
  bool open_in_place(int fd, std::string& error);
  bool make_temporary(int dir_fd, const std::string& name, const struct stat* old,
                      unsigned new_mode, std::string& error);
  // Everything a commit does but the rename: the bytes on disk, closed.
  bool finish(std::string& error);
  bool put_in_place(std::string& error);

  std::string shown_;
  int dir_fd_ = -1;     // the folder of the file a rename replaces
  std::string name_;    // its name there
  std::string temp_;    // the temporary's name there, until commit
  dev_t temp_dev_ = 0;  // and the file it named when written
  ino_t temp_ino_ = 0;
  int fd_ = -1;
  bool in_place_ = false;
};

// Writes `bytes` as a whole file: the user's name, or one the command chose.
bool save_user_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error,
                    const OutputKind& kind = {});
bool save_command_file(const Folder& folder, const std::string& name,
                       const std::vector<uint8_t>& bytes, AtLink at_link, std::string& error);

// Several files a command names in one folder, replaced together: commit()
// puts every one in place, or, when a step fails, puts back what was there,
// so the folder holds all the new files or all the old ones. (Only a crash
// during the renames, a few milliseconds, can leave a mix; the old files
// are then kept beside them as .NAME.XXXXXX.)
class FolderFiles {
 public:
  FolderFiles(const Folder& folder, AtLink at_link) : folder_(folder), at_link_(at_link) {}
  FolderFiles(const FolderFiles&) = delete;
  FolderFiles& operator=(const FolderFiles&) = delete;
  ~FolderFiles();

  // Writes one file's temporary now.
  bool add(const std::string& name, const std::vector<uint8_t>& bytes, std::string& error);
  bool commit(std::string& error);

 private:
  struct Entry {
    std::string name;
    std::unique_ptr<OutputFile> out;
    std::string backup;   // the old file under another name, while committing
    bool moved = false;   // the backup is the old file moved, not a second link
    bool placed = false;  // the new file is in place
  };
  void roll_back();

  const Folder& folder_;
  AtLink at_link_;
  std::vector<Entry> entries_;
};

}  // namespace retrace
