#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The file operations under the storage file besides atomic replacement
// (platform/files): whole-file reads, a flushed append-only file, setting a
// file aside, and the lock. Failures come back as a text naming the file and the system's
// reason; nothing here shows a message.
namespace corvane::storage {

struct ReadResult {
  bool exists = false;
  std::vector<std::uint8_t> bytes;
  std::string error;  // empty: read completely (or no such file)
};
ReadResult ReadWholeFile(const std::string& path);

// Renames `path` to `path`.corrupt-YYYYMMDD-HHMMSS (local time of `when`,
// with a number added if that name is taken). Returns the new name, or an
// empty one with `error` set.
std::string SetAside(const std::string& path, std::time_t when, std::string& error);

// A file that only grows at its end. Each append is flushed to disk, with
// everything written before it, unless it is asked to wait for the next.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens (creating with mode 0600) and cuts the file to `size` bytes.
  bool Open(const std::string& path, std::size_t size, std::string& error);
  // Empties the file and writes `bytes` at its start, without flushing: the
  // next flush covers both.
  bool Restart(std::span<const std::uint8_t> bytes, std::string& error);
  // Appends `bytes` and flushes them, or with `Flush::Later` leaves them to
  // the next flush. On failure the file is cut back to where it was.
  enum class Flush { Now, Later };
  bool Append(std::span<const std::uint8_t> bytes, std::string& error, Flush flush = Flush::Now);
  // Flushes what appends left waiting.
  bool FlushWaiting(std::string& error);
  // Flushes what waits, as far as it can, and closes the file.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  std::size_t Size() const { return size_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::size_t size_ = 0;
  bool unflushed_ = false;
};

// An exclusive lock on a lock file, held until Release or destruction. The
// lock belongs to the open file, so a second FileLock on the same path is
// refused even in the same process.
class FileLock {
 public:
  enum class Result { Locked, Busy, Failed };

  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  Result Acquire(const std::string& path, std::string& error);
  void Release();
  bool IsHeld() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace corvane::storage
