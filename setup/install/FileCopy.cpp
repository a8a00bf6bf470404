/*
 * Installs one file by copying it to a sibling ".new" file, fixing its mode and flushing it to
 * disk. It then moves the file into place with rename, or with link when an existing destination
 * must be kept, and finally syncs the folder.
 */
#include "setup/install/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/files/DurableFile.h"
#include "platform/log/Log.h"

namespace corvane::setup {
namespace {

namespace fs = std::filesystem;

// Closes the descriptor it owns on destruction, so every return path releases it; copying is
// disabled to keep a single owner.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Copies all of `in` to `out`; the number of bytes, or -1 on an error.
long long CopyBytes(int in, int out) {
  std::vector<std::uint8_t> buffer(1 << 16);
  long long total = 0;
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) return -1;
    if (got == 0) return total;
    if (!files::WriteAll(out, std::span(buffer.data(), static_cast<std::size_t>(got)), total)) return -1;
    total += got;
  }
}

}  // namespace

CopyResult CopyInstalledFile(const std::string& source, const std::string& destination, bool replace) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info{};
  // Directories, devices and paths that cannot be opened all count as a missing source.
  if (in.get() < 0 || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return CopyResult::SourceMissing;

  std::error_code error;
  // A failure here is left for the open below to report.
  fs::create_directories(fs::path(destination).parent_path(), error);
  const std::string temporary = destination + ".new";
  Fd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777));
  if (out.get() < 0) {
    log::Line(files::SystemFailure("create", temporary));
    return CopyResult::CannotWrite;
  }
  const long long copied = CopyBytes(in.get(), out.get());
  // fchmod repeats the mode because open applies the umask to it, and zero bytes copied leaves
  // done false.
  bool done = copied > 0 && ::fchmod(out.get(), info.st_mode & 07777) == 0 && ::fsync(out.get()) == 0;
  if (copied < 0) log::Line(files::SystemFailure("copy to", temporary));
  if (done) {
    // link() refuses an existing name, so a kept file is never replaced.
    done = replace ? ::rename(temporary.c_str(), destination.c_str()) == 0
                   : ::link(temporary.c_str(), destination.c_str()) == 0;
    if (!done) log::Line(files::SystemFailure("install", destination));
  }
  // After link the file has two names, so the temporary is removed on success too; after rename it
  // no longer exists.
  if (!done || !replace) ::unlink(temporary.c_str());
  if (!done) return copied == 0 ? CopyResult::SourceMissing : CopyResult::CannotWrite;
  std::string syncError;
  files::SyncFolderOf(destination, syncError);
  return CopyResult::Copied;
}

}  // namespace corvane::setup
