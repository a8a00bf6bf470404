/*
 * Thin POSIX layer under the storage file: it reads whole files, renames damaged ones aside,
 * appends records at a size it tracks itself, and holds a non-blocking flock while its descriptor
 * stays open. Every failure comes back as text built by SystemFailure from a verb and the path,
 * and every descriptor is opened with O_CLOEXEC.
 */
#include "provider/config/StorageFileDisk.h"

#include "platform/files/DurableFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::storage {
namespace {

using files::SystemFailure;
using files::WriteAll;
using files::SyncFolderOf;

}  // namespace

ReadResult ReadWholeFile(const std::string& path) {
  ReadResult result;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file is not an error: exists stays false and error empty.
  if (fd < 0) {
    if (errno != ENOENT) result.error = SystemFailure("cannot open", path);
    return result;
  }
  result.exists = true;
  struct stat st {};
  // The fstat size only sizes the reservation; the loop reads to end of file regardless.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) result.bytes.reserve(st.st_size);
  std::uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // Interrupted reads are retried; on any other error the bytes read so far stay in result
    // beside the error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = SystemFailure("cannot read", path);
      break;
    }
    if (n == 0) break;
    result.bytes.insert(result.bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return result;
}

std::string SetAside(const std::string& path, std::time_t when, std::string& error) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string base = path;
  base.append(".corrupt-").append(stamp);
  std::string target = base;
  // While the stamped name exists, -2, -3 and so on are tried, so an earlier set-aside file is
  // never overwritten.
  for (int n = 2; ::access(target.c_str(), F_OK) == 0; ++n) target = base + "-" + std::to_string(n);
  if (::rename(path.c_str(), target.c_str()) != 0) {
    error = SystemFailure("cannot rename", path);
    return {};
  }
  // The rename has already happened when this fails, yet the caller gets an empty name.
  if (!SyncFolderOf(path, error)) return {};
  return target;
}

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Open(const std::string& path, std::size_t size, std::string& error) {
  Close();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error = SystemFailure("cannot open", path);
    return false;
  }
  path_ = path;
  // Cutting to `size` drops whatever lies past the bytes the caller counts as sound.
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    error = SystemFailure("cannot cut", path);
    Close();
    return false;
  }
  size_ = size;
  return true;
}

bool AppendFile::Restart(std::span<const std::uint8_t> bytes, std::string& error) {
  if (::ftruncate(fd_, 0) != 0 || !WriteAll(fd_, bytes, 0)) {
    error = SystemFailure("cannot restart", path_);
    size_ = 0;
    return false;
  }
  size_ = bytes.size();
  return true;
}

bool AppendFile::Append(std::span<const std::uint8_t> bytes, std::string& error, Flush flush) {
  // Data lands at size_; a Now flush also covers earlier Later appends, which is why unflushed_ is
  // cleared then.
  if (WriteAll(fd_, bytes, static_cast<off_t>(size_)) &&
      (flush == Flush::Later || ::fdatasync(fd_) == 0)) {
    size_ += bytes.size();
    unflushed_ = flush == Flush::Later;
    return true;
  }
  error = SystemFailure("cannot append to", path_);
  // Whatever part reached the file is cut off again, so the next record
  // follows a whole one.
  if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) Close();
  return false;
}

bool AppendFile::FlushWaiting(std::string& error) {
  if (!unflushed_) return true;
  if (::fdatasync(fd_) != 0) {
    error = SystemFailure("cannot flush", path_);
    return false;
  }
  unflushed_ = false;
  return true;
}

void AppendFile::Close() {
  if (fd_ >= 0) {
    if (unflushed_) ::fdatasync(fd_);
    ::close(fd_);
  }
  fd_ = -1;
  unflushed_ = false;
}

FileLock::Result FileLock::Acquire(const std::string& path, std::string& error) {
  Release();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = SystemFailure("cannot open the lock file", path);
    return Result::Failed;
  }
  // LOCK_NB fails at once on a held lock: EWOULDBLOCK becomes Busy, anything else Failed.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    Result result = errno == EWOULDBLOCK ? Result::Busy : Result::Failed;
    error = SystemFailure("cannot lock", path);
    ::close(fd);
    return result;
  }
  fd_ = fd;
  return Result::Locked;
}

void FileLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace corvane::storage
