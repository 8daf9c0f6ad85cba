#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace retrace {

namespace {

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
    default:
      return std::strerror(err);
  }
}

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

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

ReadResult read_file(const std::string& path, size_t max_size, std::vector<uint8_t>& bytes,
                     std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    error = path + ": " + reason(err);
    return {kind(err)};
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    error = path + ": is a folder, not a file";
    ::close(fd);
    return {ReadError::not_a_file};
  }
  bytes.clear();
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      error = path + ": " + reason(err);
      ::close(fd);
      return {kind(err)};
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > max_size) {
      error = path + ": larger than " + std::to_string(max_size) + " bytes";
      ::close(fd);
      return {ReadError::too_large};
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return {};
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& path, std::string& error) {
  discard();
  path_ = path;
  target_ = path;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    error = path + ": is a folder, not a file";
    return false;
  }
  // Devices, pipes and the /dev/stdout kind of name are written into, never
  // replaced: renaming over them would put a file where they stood.
  const bool special = path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
  if (exists && (special || !S_ISREG(st.st_mode))) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error = path + ": " + reason(errno);
      return false;
    }
    in_place_ = true;
    temp_ = path;
    return true;
  }
  // A link to a regular file: replace the file it names and keep the link.
  struct stat lst {};
  if (exists && ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
  }
  const std::string folder = folder_of(target_);
  struct stat fst {};
  if (::stat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode)) {
    error = path + ": the folder " + folder + " does not exist";
    return false;
  }
  const size_t slash = target_.find_last_of('/');
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string temp = (folder == "." && slash == std::string::npos ? std::string() : folder + "/") +
                     "." + name + ".XXXXXX";
  std::vector<char> buf(temp.begin(), temp.end());
  buf.push_back('\0');
  fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = path + ": " + reason(errno);
    return false;
  }
  temp_ = buf.data();
  // mkstemp makes 0600; give the result the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  in_place_ = false;
  return true;
}

bool OutputFile::write(const void* data, size_t size, std::string& error) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = path_ + ": " + reason(errno);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (fd_ < 0) {
    error = path_ + ": not open";
    return false;
  }
  if (!in_place_ && ::fsync(fd_) != 0 && errno != EINVAL) {
    error = path_ + ": " + reason(errno);
    discard();
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    error = path_ + ": " + reason(errno);
    if (!in_place_) ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  if (!in_place_ && ::rename(temp_.c_str(), target_.c_str()) != 0) {
    error = path_ + ": " + reason(errno);
    ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  temp_.clear();
  return true;
}

void OutputFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!in_place_ && !temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool save_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  OutputFile out;
  return out.open(path, error) && out.write(bytes.data(), bytes.size(), error) && out.commit(error);
}

}  // namespace retrace
