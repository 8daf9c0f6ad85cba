/*
 * Reads whole files into memory up to a size limit, and writes outputs so that a regular file is
 * replaced only by a complete new one. The bytes go to a temporary in the target's folder, which
 * is synced, closed, checked to be still the same file by device and inode, and then renamed over
 * the name; open streams, FIFOs and character devices are written directly. An output is opened,
 * written and committed in that order, and destroying it earlier removes its temporary. A group of
 * outputs is committed together, with the old files kept under second names until the whole group
 * is in place.
 */
#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/paths.h"
#include "host/scoped_signals.h"

namespace retrace {

namespace {

// Errors without a wording of their own here fall back to the system's text. Callers pass a saved
// errno when other calls come between the failure and the message, since those may change it.
std::string reason(int err) {
  switch (err) {
    case ENOENT:
      return "no such file or folder";
    case EACCES:
      return "permission denied";
    case EISDIR:
      return "is a folder, not a file";
    case ENOSPC:
      return "no space left on the device";
    case EPIPE:
      return "the reader closed the pipe";
    default:
      return std::strerror(err);
  }
}

// Sorts an errno into the reasons a caller can act on; whatever has no value of its own becomes
// `failed`, and the message then carries the detail.
ReadError kind(int err) {
  switch (err) {
    case ENOENT:
      return ReadError::missing;
    case EACCES:
      return ReadError::denied;
    case EISDIR:
      return ReadError::not_a_file;
    default:
      return ReadError::failed;
  }
}

// "-" and the names of the process's own descriptors (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N) stand for that descriptor as it is open,
// offset and append mode included: `-o /dev/stdout >> log` appends.
int standard_stream(const std::string& path) {
  // Returns the descriptor number, or -1 for an ordinary path. Whether that descriptor is open is
  // not looked at here; the callers find out with fstat or fcntl.
  if (path == "-" || path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t n = std::strlen(prefix);
    // One to six characters may follow the prefix, so the number is at most 999999 and cannot
    // overflow an int. "/dev/fd/12" gives 12, while "/dev/fd/" alone is treated as an ordinary
    // path.
    if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 6) continue;
    int fd = 0;
    for (size_t i = n; i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9') return -1;
      fd = fd * 10 + (path[i] - '0');
    }
    return fd;
  }
  return -1;
}

const char* kind_of_special(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a link";
  return "not a regular file";
}

// Six random letters and digits.
std::string random_suffix() {
  // The suffix only has to make a clash unlikely: the temporary is created with O_EXCL and a
  // backup name with linkat, both of which report a name already taken, and the caller then tries
  // another.
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned counter = 0;
  unsigned char raw[6];
  if (::getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
    // Without random bytes, the process id separates processes and the counter separates calls
    // within one, so a retry after a clash gets a different value to build from.
    const unsigned v = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter * 40503u;
    for (size_t i = 0; i < sizeof raw; ++i) raw[i] = static_cast<unsigned char>(v >> (4 * i));
  }
  std::string s(6, 'x');
  // The terminating zero of kChars is left out, which leaves 62 characters: a byte of 200 gives
  // 200 % 62 = 14, the letter O.
  for (size_t i = 0; i < sizeof raw; ++i) s[i] = kChars[raw[i] % (sizeof kChars - 1)];
  return s;
}

// ".NAME.XXXXXX" beside NAME, the name cut so the whole fits in the folder's
// limit: a name of 255 bytes is valid, and so is its temporary.
std::string temporary_name(int dir_fd, const std::string& name) {
  long limit = ::fpathconf(dir_fd, _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  // The 8 bytes are the two dots and the six random characters. With a limit of 255, up to 247
  // bytes of the name are kept, and 1 + 247 + 1 + 6 is 255 again.
  const size_t room = static_cast<size_t>(limit) - 8;
  return "." + name.substr(0, room) + "." + random_suffix();
}

mode_t current_umask() {
  // umask() tells the old mask only by setting a new one, so it is set to 0 and put back at once.
  // The mask belongs to the whole process, not to one thread.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

std::string failure_reason(int err) { return reason(err); }

ShownName shown_path(const std::string& path) { return ShownName(path); }

const char* unwritable_output(mode_t mode) {
  if (S_ISSOCK(mode)) return "is a socket, which cannot be opened by its name";
  // A disk or a partition: the block would overwrite its first bytes.
  if (S_ISBLK(mode)) {
    return "is a block device (a disk or a partition), which is never written; name a file, "
           "a FIFO or a character device";
  }
  // nullptr means only that neither case above applies. A folder gets it too, so open_user_named()
  // refuses folders before asking.
  return nullptr;
}

ReadResult read_open_file(int fd, const std::string& shown, size_t max_size,
                          std::vector<uint8_t>& bytes, std::string& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    error = shown + ": is a folder, not a file";
    return {ReadError::not_a_file};
  }
  bytes.clear();
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      // A signal that is not a stop signal only interrupts the read, which is tried again; after a
      // stop signal the read gives up with an error.
      if (errno == EINTR && !StopSignals::caught()) continue;
      const int err = errno;
      error = shown + ": " + reason(err);
      return {kind(err)};
    }
    if (n == 0) break;
    // Checked before the chunk is added, so `bytes` never holds more than max_size; a file of
    // exactly max_size is accepted. With a limit of 100000, a first chunk of 65536 fits and a
    // second full one, making 131072, is refused.
    if (bytes.size() + static_cast<size_t>(n) > max_size) {
      error = shown + ": larger than " + std::to_string(max_size) + " bytes";
      return {ReadError::too_large};
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return {};
}

ReadResult read_regular_file(const std::string& path, const char* rule, size_t max_size,
                             std::vector<uint8_t>& bytes, std::string& error) {
  const std::string shown = shown_path(path);
  struct stat st {};
  // The type is looked at before opening because opening a FIFO for reading can wait for a writer,
  // and opening a device can have effects of its own.
  if (::stat(path.c_str(), &st) != 0) {
    // errno is copied first, since building the message may change it.
    const int err = errno;
    error = shown + ": " + reason(err);
    return {kind(err)};
  }
  if (S_ISDIR(st.st_mode)) {
    error = shown + ": is a folder, not a file";
    return {ReadError::not_a_file};
  }
  if (!S_ISREG(st.st_mode)) {
    error = shown + ": is " + kind_of_special(st.st_mode) + ", not a regular file; " + rule;
    return {ReadError::not_a_file};
  }
  // It may be swapped for a FIFO or a device between the look and the open:
  // opened without waiting, and looked at again.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    error = shown + ": " + reason(err);
    return {kind(err)};
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = shown + ": changed while it was opened, and is not a regular file now; " + rule;
    ::close(fd);
    return {ReadError::not_a_file};
  }
  const ReadResult r = read_open_file(fd, shown, max_size, bytes, error);
  ::close(fd);
  return r;
}

ReadResult read_file(const std::string& path, size_t max_size, std::vector<uint8_t>& bytes,
                     std::string& error) {
  // Opened without O_NONBLOCK and without a check of the type, so a pipe or /dev/stdin can be read
  // as well; a FIFO waits here for its writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    error = shown_path(path) + ": " + reason(err);
    return {kind(err)};
  }
  const ReadResult r = read_open_file(fd, shown_path(path), max_size, bytes, error);
  ::close(fd);
  return r;
}

ReadResult read_file_inside(const Folder& folder, const std::string& relative, size_t max_size,
                            std::vector<uint8_t>& bytes, std::string& error) {
  const std::string shown = shown_path(join_path(folder.path(), relative));
  const char* const kRule = "; a manifest's files must be regular files inside its folder";
  if (relative.empty() || relative[0] == '/') {
    error = shown + ": an absolute path" + kRule;
    return {ReadError::not_a_file};
  }
  // Empty parts are dropped below, so "picture.png/" would read picture.png.
  if (relative.back() == '/') {
    error = shown + ": a name ending in \"/\" names a folder" + kRule;
    return {ReadError::not_a_file};
  }
  std::vector<std::string> parts;
  // Splits at the slashes and drops empty parts and ".", so "a//./b.png" becomes "a" and "b.png".
  // A part "..", wherever it stands, refuses the whole path, even where it would lead back inside.
  for (size_t at = 0; at <= relative.size();) {
    size_t slash = relative.find('/', at);
    if (slash == std::string::npos) slash = relative.size();
    const std::string part = relative.substr(at, slash - at);
    if (part == "..") {
      error = shown + ": \"..\" leads out of the folder" + kRule;
      return {ReadError::not_a_file};
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    at = slash + 1;
  }
  if (parts.empty()) {
    error = shown + ": is a folder, not a file";
    return {ReadError::not_a_file};
  }
  // Works on a duplicate, because the loop closes each folder once the next part is open; the
  // descriptor owned by `folder` must stay open.
  int dir = ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
  std::string reached = folder.path();
  for (size_t i = 0; i < parts.size() && dir >= 0; ++i) {
    reached = join_path(reached, parts[i]);
    const bool last = i + 1 == parts.size();
    struct stat st {};
    // Looked at without following a link, so a link, a FIFO or a device is refused by name before
    // anything opens it. Each part but the last must be a folder, and the last a regular file.
    if (::fstatat(dir, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int err = errno;
      error = shown_path(reached) + ": " + reason(err);
      ::close(dir);
      return {kind(err)};
    }
    const bool wanted = last ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
    if (!wanted) {
      error = shown_path(reached) + ": is " +
              (S_ISDIR(st.st_mode) ? std::string("a folder") : kind_of_special(st.st_mode)) +
              (last ? ", not a regular file" : ", not a folder") + kRule;
      ::close(dir);
      return {ReadError::not_a_file};
    }
    // The name can change between the look and the open. O_NOFOLLOW then refuses a link,
    // O_DIRECTORY anything but a folder, and O_NONBLOCK keeps a FIFO in the last place from
    // blocking.
    const int flags = last ? O_RDONLY | O_NONBLOCK | O_NOCTTY : O_RDONLY | O_DIRECTORY;
    const int next = ::openat(dir, parts[i].c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    // Saved before the parent is closed, since close() may change errno.
    const int err = errno;
    ::close(dir);
    dir = next;
    if (dir < 0) {
      error = shown_path(reached) + ": " +
              (err == ELOOP ? "is a link" + std::string(kRule) : reason(err));
      return {err == ELOOP ? ReadError::not_a_file : kind(err)};
    }
  }
  struct stat st {};
  if (::fstat(dir, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = shown + ": changed while it was opened, and is not a regular file now" + kRule;
    ::close(dir);
    return {ReadError::not_a_file};
  }
  const ReadResult r = read_open_file(dir, shown, max_size, bytes, error);
  ::close(dir);
  return r;
}

// ---- inputs

void InputFiles::add(const std::string& path) {
  struct stat st {};
  // stat() follows links, so what is recorded is the file itself, and any other link to it, hard
  // or symbolic, is recognised later. Inputs that are not regular files are left out, as an output
  // does not replace them by mistake.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    inputs_.push_back({path, st.st_dev, st.st_ino});
}

const std::string* InputFiles::find(const struct stat& st) const {
  if (!S_ISREG(st.st_mode)) return nullptr;
  for (const Input& in : inputs_) {
    if (in.dev == st.st_dev && in.ino == st.st_ino) return &in.path;
  }
  return nullptr;
}

bool InputFiles::check_output(const std::string& output, std::string& error) const {
  struct stat st {};
  const int stream = standard_stream(output);
  // An already open stream is examined through its descriptor, so a shell redirection of standard
  // output onto an input is caught although no file name was given.
  const bool found = stream >= 0 ? ::fstat(stream, &st) == 0 : ::stat(output.c_str(), &st) == 0;
  if (!found) return true;
  const std::string* input = find(st);
  if (input == nullptr) return true;
  error = (output == "-" ? std::string("standard output") : shown_path(output)) +
          ": is the same file as the input " + shown_path(*input) +
          ", which it would replace; choose another output";
  return false;
}

// ---- folders

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

bool Folder::open(const std::string& path, bool make, std::string& error) {
  path_ = path;
  const std::string shown = shown_path(path);
  // Opening an existing folder is tried first, so made_ is set only when mkdir() here created it,
  // and remove_if_made() leaves a folder that was there before.
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0 && errno == ENOENT && make) {
    // Makes only the last part of the path; a missing parent is reported and not created. The
    // umask reduces the permissions 0777.
    if (::mkdir(path.c_str(), 0777) != 0) {
      const int err = errno;
      error = shown + ": cannot make the folder: " +
              (err == ENOENT ? std::string("its parent folder does not exist") : reason(err));
      return false;
    }
    made_ = true;
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd_ < 0) {
    const int err = errno;
    error = shown + ": " +
            (err == ENOTDIR  ? std::string("is not a folder")
             : err == ENOENT ? std::string("the folder does not exist")
                             : reason(err));
    return false;
  }
  return true;
}

bool Folder::is_empty() const {
  // Opens the folder anew instead of duplicating fd_, because a duplicate would share its reading
  // position. After fdopendir() succeeds the descriptor belongs to `dir`, and closedir() closes
  // it.
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) ::close(fd);
    // A folder that cannot be listed counts as not empty, so a caller is not told that it is free
    // to use.
    return false;
  }
  bool empty = true;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}

void Folder::remove_if_made() {
  // rmdir() refuses a folder that holds anything, so no separate check for emptiness is needed.
  // Once removed, made_ is cleared and a second call does nothing.
  if (made_ && ::rmdir(path_.c_str()) == 0) made_ = false;
}

// ---- one output

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open_in_place(int fd, std::string& error) {
  // Takes over `fd`, the direct result of an open or a duplication, so that errno still tells why
  // it failed when it is negative.
  if (fd < 0) {
    error = shown_ + ": " + reason(errno);
    return false;
  }
  fd_ = fd;
  in_place_ = true;
  return true;
}

bool OutputFile::make_temporary(int dir_fd, const std::string& name, const struct stat* old,
                                unsigned new_mode, std::string& error) {
  // Keeps its own duplicate of the folder, so the caller may close its descriptor, and the later
  // check, rename and removal all act in the same folder even if its path changes.
  dir_fd_ = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  name_ = name;
  for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
    const std::string temp = temporary_name(dir_fd_, name);
    // O_EXCL makes sure the file is new, and 0600 keeps other users out until the owner and the
    // final permissions are set. Only a name already taken is worth another try; other errors end
    // the loop.
    fd_ = ::openat(dir_fd_, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      temp_ = temp;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (fd_ < 0) {
    error = shown_ + ": " + reason(errno);
    discard();
    return false;
  }
  // For a file that did not exist: 0666 with a umask of 022 gives 0644.
  mode_t mode = static_cast<mode_t>(new_mode) & ~current_umask() & 0777;
  if (old != nullptr) {
    // A replaced file keeps its owner where we may give it, and its permissions.
    if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
      if (::fchown(fd_, old->st_uid, old->st_gid) != 0) {
        // Not ours to give: at least no one else gains access to the new file.
      }
    }
    mode = old->st_mode & 0777;
    // For an executable, whoever may read the old file may also run the new one: an old mode of
    // 0640 gives (0640 & 0444) >> 2 = 0110, and so 0750. Set-user-ID and similar bits are not
    // carried over, as only the lowest nine are kept.
    if (new_mode & 0111) mode |= (mode & 0444) >> 2;
  }
  ::fchmod(fd_, mode);
  in_place_ = false;
  return true;
}

bool OutputFile::open_user_named(const std::string& path, const OutputKind& kind,
                                 std::string& error) {
  discard();
  shown_ = path == "-" ? std::string("standard output") : shown_path(path).text();
  bool opened = false;
  if (const int stream = standard_stream(path); stream >= 0) {
    // Text still in the stdio buffer goes out first, or it would land after the bytes written
    // straight to the descriptor.
    if (stream == STDOUT_FILENO) std::fflush(stdout);
    const int flags = ::fcntl(stream, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
      error = shown_ + ": not open for writing";
      return false;
    }
    // The duplicate shares the offset and flags of the stream, and closing it leaves the original
    // open. Starting at 3 keeps it clear of the standard descriptors, even when one of those is
    // closed.
    if (!open_in_place(::fcntl(stream, F_DUPFD_CLOEXEC, 3), error)) return false;
    opened = true;
  }
  std::string target = path;
  struct stat old {};
  bool has_old = false;
  if (!opened && ::lstat(path.c_str(), &old) == 0) {
    struct stat st = old;
    // `old` describes the name itself and `st` what it leads to. A link to a folder or a device is
    // judged by its target, while a link that leads nowhere keeps its own mode in `st`, passes the
    // checks below and is itself replaced by the new file.
    if (S_ISLNK(old.st_mode) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      // A link to a regular file: replace the file it names and keep the link.
      if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
      }
    }
    if (S_ISDIR(st.st_mode)) {
      error = shown_ + ": is a folder, not a file";
      return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      // Character devices and FIFOs are written into, never replaced:
      // renaming over them would put a file where they stood.
      if (const char* why = unwritable_output(st.st_mode)) {
        error = shown_ + ": " + why;
        return false;
      }
      // Opening a FIFO waits here until something reads from it. O_NOCTTY keeps a terminal from
      // becoming the controlling terminal of the process.
      if (!open_in_place(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC), error))
        return false;
      opened = true;
    }
  }
  if (opened) {
    struct stat st {};
    // A stream named as such is exempt: redirected to a regular file, it is rightly written where
    // it stands.
    if (::fstat(fd_, &st) == 0 && standard_stream(path) < 0 &&
        (S_ISREG(st.st_mode) || unwritable_output(st.st_mode) != nullptr)) {
      // It became a regular file (or a block device) while we looked: never
      // write one in place.
      error = shown_ + ": changed while it was opened; try again";
      discard();
      return false;
    }
    if (kind.binary && ::isatty(fd_)) {
      error = shown_ +
              ": is a terminal, and binary data is not written to one; redirect it to a file "
              "or a pipe, or name a file";
      discard();
      return false;
    }
    return true;
  }
  const std::string folder = folder_of(target);
  const std::string name = base_name(target);
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    const int err = errno;
    error =
        shown_ + ": " +
        (err == ENOENT || err == ENOTDIR ? "the folder " + shown_path(folder) + " does not exist"
                                         : reason(err));
    return false;
  }
  struct stat now {};
  // Looked at again through the open folder, since this is where the rename will happen: the owner
  // and permissions to keep come from the file found now, not from the earlier look by path.
  has_old = ::fstatat(dir_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
  if (name.empty() || (has_old && S_ISDIR(now.st_mode))) {
    error = shown_ + ": is a folder, not a file";
    ::close(dir_fd);
    return false;
  }
  const bool ok = make_temporary(dir_fd, name, has_old && S_ISREG(now.st_mode) ? &now : nullptr,
                                 kind.new_mode, error);
  ::close(dir_fd);
  return ok;
}

bool OutputFile::open_command_named(const Folder& folder, const std::string& name, AtLink at_link,
                                    std::string& error) {
  discard();
  shown_ = shown_path(join_path(folder.path(), name));
  struct stat st {};
  // The entry itself is examined, not what a link points to. With kReplace, a link to an input is
  // therefore replaced and the input stays, whereas the input itself or a hard link to it is
  // refused below.
  const bool exists = ::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) {
      error = shown_ + ": is a folder, not a file";
      return false;
    }
    if (const std::string* input = folder.inputs.find(st)) {
      error = shown_ + ": is the input " + shown_path(*input) + ", which it would replace";
      return false;
    }
    if (!S_ISREG(st.st_mode) && at_link == AtLink::kRefuse) {
      std::string what = kind_of_special(st.st_mode);
      if (S_ISLNK(st.st_mode)) {
        char to[PATH_MAX];
        const ssize_t n = ::readlinkat(folder.fd(), name.c_str(), to, sizeof to - 1);
        // readlinkat() adds no terminating zero, so the length it returns marks the end of the
        // text.
        if (n > 0) what += " to " + shown_path(std::string(to, static_cast<size_t>(n)));
      }
      error = shown_ + ": is " + what + ", not a regular file; it is not written through or " +
              "over: remove it first";
      return false;
    }
  }
  // Only a regular file passes on its owner and permissions; one that takes the place of a link, a
  // FIFO or a device starts from 0666 less the umask.
  return make_temporary(folder.fd(), name, exists && S_ISREG(st.st_mode) ? &st : nullptr, 0666,
                        error);
}

bool OutputFile::write(const void* data, size_t size, std::string& error) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // A pipe or a device may take only part of the bytes, so the rest is offered again until none
    // are left. On failure some may already be written, and the caller has to drop the output.
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR && !StopSignals::caught()) continue;
      error = shown_ + ": " + (errno == EINTR ? std::string("stopped") : reason(errno));
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::finish(std::string& error) {
  if (fd_ < 0) {
    error = shown_ + ": not open";
    return false;
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file. EINVAL means that the file does not support syncing, which is no failure of
  // the write.
  if (!in_place_ && ::fsync(fd_) != 0 && errno != EINVAL) {
    error = shown_ + ": " + reason(errno);
    discard();
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) == 0) {
    // Remembered while the descriptor still proves which file is ours; put_in_place() compares it
    // with what the temporary's name holds after closing.
    temp_dev_ = st.st_dev;
    temp_ino_ = st.st_ino;
  }
  const int fd = fd_;
  // Cleared before closing, so that discard() cannot close the same number again. Linux releases
  // the descriptor even when close() reports EINTR, so that is not treated as an error.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    error = shown_ + ": " + reason(errno);
    discard();
    return false;
  }
  return true;
}

bool OutputFile::put_in_place(std::string& error) {
  // Bytes written in place have already arrived, so there is nothing to rename.
  if (in_place_) return true;
  if (StopSignals::caught()) {
    error = shown_ + ": stopped";
    discard();
    return false;
  }
  // Only our own file is renamed: whoever can write in the folder could
  // have put something else under the temporary's name meanwhile.
  struct stat st {};
  if (::fstatat(dir_fd_, temp_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != temp_dev_ ||
      st.st_ino != temp_ino_) {
    error = shown_ + ": its temporary file " + shown_path(temp_) +
            " was replaced while it was written; nothing written";
    temp_.clear();  // not ours to remove
    discard();
    return false;
  }
  // Both names are in one folder, so the rename stays on one file system and replaces the old file
  // in one step: a reader opening the name gets either the old file or the new one.
  if (::renameat(dir_fd_, temp_.c_str(), dir_fd_, name_.c_str()) != 0) {
    error = shown_ + ": " + reason(errno);
    discard();
    return false;
  }
  // The temporary's name no longer exists. Clearing it leaves discard() only the folder descriptor
  // to close.
  temp_.clear();
  ::fsync(dir_fd_);
  discard();
  return true;
}

// finish() and put_in_place() are separate steps so that FolderFiles can finish a whole group
// before it renames the first file.
bool OutputFile::commit(std::string& error) {
  if (StopSignals::caught()) {
    error = shown_ + ": stopped";
    discard();
    return false;
  }
  if (!finish(error)) return false;
  if (in_place_) {
    discard();
    return true;
  }
  return put_in_place(error);
}

// Can be called at any time and more than once: each resource is released only if held, then
// marked as gone. The temporary is removed before dir_fd_ is closed, since its name is resolved
// there.
void OutputFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) ::unlinkat(dir_fd_, temp_.c_str(), 0);
  temp_.clear();
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
  in_place_ = false;
}

bool save_user_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error,
                    const OutputKind& kind) {
  OutputFile out;
  // The first step that fails ends the chain with its message in `error`, and the destructor of
  // `out` then removes the temporary.
  return out.open_user_named(path, kind, error) && out.write(bytes.data(), bytes.size(), error) &&
         out.commit(error);
}

bool save_command_file(const Folder& folder, const std::string& name,
                       const std::vector<uint8_t>& bytes, AtLink at_link, std::string& error) {
  OutputFile out;
  return out.open_command_named(folder, name, at_link, error) &&
         out.write(bytes.data(), bytes.size(), error) && out.commit(error);
}

// ---- several outputs at once

FolderFiles::~FolderFiles() { roll_back(); }

bool FolderFiles::add(const std::string& name, const std::vector<uint8_t>& bytes,
                      std::string& error) {
  Entry entry;
  entry.name = name;
  entry.out = std::make_unique<OutputFile>();
  // Stored before it is opened, so that a failed open or write is also cleaned up by roll_back().
  // The output lives on the heap and stays where it is when the vector grows.
  entries_.push_back(std::move(entry));
  OutputFile& out = *entries_.back().out;
  return out.open_command_named(folder_, name, at_link_, error) &&
         out.write(bytes.data(), bytes.size(), error);
}

bool FolderFiles::commit(std::string& error) {
  const int dir = folder_.fd();
  // Syncing and closing come first for the whole group, because a full disk or a write error shows
  // up here, while the old files are still untouched.
  for (Entry& e : entries_) {
    if (!e.out->finish(error)) {
      roll_back();
      return false;
    }
  }
  // Each old file is kept under a second name until every new one is in place.
  for (Entry& e : entries_) {
    const std::string shown = shown_path(join_path(folder_.path(), e.name));
    struct stat st {};
    if (::fstatat(dir, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Nothing to keep under this name. The empty backup later tells roll_back() to remove the
      // new file instead of restoring one.
      if (errno == ENOENT) continue;
      error = shown + ": " + reason(errno);
      roll_back();
      return false;
    }
    if (S_ISDIR(st.st_mode) || (!S_ISREG(st.st_mode) && at_link_ == AtLink::kRefuse)) {
      error = shown + ": is " + (S_ISDIR(st.st_mode) ? "a folder" : kind_of_special(st.st_mode)) +
              " now; nothing was replaced";
      roll_back();
      return false;
    }
    for (int tries = 0; tries < 100 && e.backup.empty(); ++tries) {
      const std::string backup = temporary_name(dir, e.name);
      // A second link keeps the old file at its own name too, so the name is not missing before
      // the new file replaces it. With flags 0, a link found here is itself given the second name,
      // not its target.
      if (::linkat(dir, e.name.c_str(), dir, backup.c_str(), 0) == 0) {
        e.backup = backup;
      } else if (errno != EEXIST) {
        // No second links here (some file systems): move the old file aside.
        if (::renameat(dir, e.name.c_str(), dir, backup.c_str()) != 0) break;
        e.backup = backup;
        e.moved = true;
      }
    }
    if (e.backup.empty()) {
      error = shown + ": cannot keep the old file while replacing it: " + reason(errno);
      roll_back();
      return false;
    }
  }
  for (Entry& e : entries_) {
    // Each output checks for a stop signal again, so one that comes midway fails here, and the
    // files already placed are put back.
    if (!e.out->put_in_place(error)) {
      roll_back();
      return false;
    }
    e.placed = true;
  }
  // From here on nothing can fail the commit, so the old files are let go. Clearing the entries
  // leaves the destructor's roll_back() nothing to undo.
  for (Entry& e : entries_) {
    if (!e.backup.empty()) ::unlinkat(dir, e.backup.c_str(), 0);
    e.backup.clear();
  }
  ::fsync(dir);
  entries_.clear();
  return true;
}

void FolderFiles::roll_back() {
  const int dir = folder_.fd();
  // Undoes the entries from last to first, each according to how far it got. It also serves a
  // group that was never committed, where only the temporaries have to go.
  for (auto e = entries_.rbegin(); e != entries_.rend(); ++e) {
    if (e->placed) {
      // The old file back over the new, or the new one gone where none was.
      if (!e->backup.empty())
        ::renameat(dir, e->backup.c_str(), dir, e->name.c_str());
      else
        ::unlinkat(dir, e->name.c_str(), 0);
    } else if (!e->backup.empty()) {
      // A moved file must return to its name. A second link is only removed, because renaming one
      // link over another of the same file does nothing and would leave the backup behind.
      if (e->moved)
        ::renameat(dir, e->backup.c_str(), dir, e->name.c_str());
      else
        ::unlinkat(dir, e->backup.c_str(), 0);
    }
    // Removes the temporary of an entry not yet placed; for a placed one there is nothing left to
    // release.
    e->out->discard();
  }
  entries_.clear();
}

}  // namespace retrace
