/*
 * Replaces a file by writing a sibling ".new" file, flushing it, renaming it over the target and
 * then flushing the folder. Each failure is turned into text by SystemFailure, which reads errno,
 * so it has to run directly after the call that failed. WriteAll serves as the writing loop.
 */
#include "platform/files/DurableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace corvane::files {

std::string SystemFailure(const char* action, const std::string& path) {
  const char* reason = std::strerror(errno);
  std::string text = action;
  text.append(" '").append(path).append("': ").append(reason);
  return text;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes, off_t offset) {
  while (!bytes.empty()) {
    // pwrite may write fewer bytes than asked; the span and the offset both advance by n, and a
    // call interrupted by a signal (EINTR) is retried.
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

bool SyncFolderOf(const std::string& path, std::string& error) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare name such as "settings" has no parent, so the current folder is flushed.
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = SystemFailure("cannot open the folder", folder);
    return false;
  }
  bool ok = ::fsync(fd) == 0;
  if (!ok) error = SystemFailure("cannot flush the folder", folder);
  ::close(fd);
  return ok;
}

bool ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes,
                 std::string& error) {
  std::string fresh = path + ".new";
  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = SystemFailure("cannot create", fresh);
    return false;
  }
  bool ok = WriteAll(fd, bytes, 0);
  if (!ok) error = SystemFailure("cannot write", fresh);
  if (ok && ::fsync(fd) != 0) {
    error = SystemFailure("cannot flush", fresh);
    ok = false;
  }
  // The descriptor is closed even after an earlier failure. A close error only replaces the
  // message when nothing failed before, so the first reason is the one kept.
  if (::close(fd) != 0 && ok) {
    error = SystemFailure("cannot close", fresh);
    ok = false;
  }
  // rename swaps the new contents in with a single step, so readers see either the old file or the
  // new one.
  if (ok && ::rename(fresh.c_str(), path.c_str()) != 0) {
    error = SystemFailure("cannot rename over", path);
    ok = false;
  }
  if (!ok) {
    ::unlink(fresh.c_str());
    return false;
  }
  // This flush makes the rename itself durable. If it fails, the result is false even though
  // `path` already holds the new bytes.
  return SyncFolderOf(path, error);
}

}  // namespace corvane::files
