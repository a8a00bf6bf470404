#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// One Maildir folder (tmp/, new/, cur/). Files enter through tmp/ and are
// renamed into new/ only once their bytes are on disk, so a reader never
// sees half a message and a crash leaves at worst a stray file in tmp/.
namespace corvane::host {

// The outcome of a change to a folder: what failed, on which path, and the
// system's error.
struct MaildirResult {
  enum class Failure {
    None,
    Folder,  // a folder could not be created or opened
    Write,   // a file could not be written, flushed or renamed
  };
  Failure failure = Failure::None;
  std::error_code error;
  std::filesystem::path path;  // the path that failed; on success the new file
  explicit operator bool() const { return failure == Failure::None; }
};

class Maildir {
 public:
  // A message file of the folder.
  struct Entry {
    std::string name;  // the file name, flags (":2,...") included
    std::filesystem::path path;
  };

  explicit Maildir(std::filesystem::path root);

  const std::filesystem::path& Root() const { return root_; }

  // Creates the folder, its missing parents and its three subfolders (mode
  // 0700) where missing.
  MaildirResult Create() const;

  // Writes `bytes` to tmp/ under a new unique name, flushes it, renames it
  // into new/ and flushes new/. On failure nothing is left in new/.
  MaildirResult Deliver(std::string_view bytes);

  // Delivery in batches, for many messages at once: Stage writes `bytes`
  // to tmp/, where no reader looks, without flushing; CommitStaged then
  // flushes the whole file system once (every staged file with it),
  // renames the staged files into new/ in the order staged and flushes
  // new/. Two flushes a batch instead of two a message.
  MaildirResult Stage(std::string_view bytes);
  // How many of the staged files are durably in new/, in the order staged;
  // the rest are removed from tmp/ and `failure` (when given) says why.
  // None are staged afterwards.
  std::size_t CommitStaged(MaildirResult* failure = nullptr);
  std::size_t Staged() const { return staged_.size(); }
  // Removes the staged files from tmp/: they will not be committed.
  void DiscardStaged() { DropStaged(0); }

  // Removes the files left in tmp/ by deliveries that never finished (a
  // crash before the rename): those not written for `age`, 36 hours as
  // Maildir readers have it, so that a delivery under way is never
  // touched. Returns how many went.
  std::size_t RemoveStrayTemporaries(std::chrono::hours age = std::chrono::hours(36)) const;

  // The messages in new/ and cur/, oldest name first (names begin with the
  // delivery time). Unreadable folders count as empty.
  std::vector<Entry> Messages() const;

  // Moves `entry` into `target`'s cur/ marked seen, flushing both folders.
  MaildirResult MoveTo(const Entry& entry, const Maildir& target) const;

  // A name no other delivery has: seconds, microseconds, process, this
  // folder object's counter and the host.
  std::string UniqueName();

 private:
  // Creates tmp/NAME under a fresh unique name and writes `bytes` to it,
  // flushed with `sync`.
  MaildirResult WriteTemporary(std::string_view bytes, bool sync, std::string& name);
  void DropStaged(std::size_t from);

  std::filesystem::path root_;
  // The name parts that stay the same for this process.
  long pid_;
  std::string hostPart_;
  std::uint64_t deliveries_ = 0;
  std::vector<std::string> staged_;  // names in tmp/, in the order staged
};

// `text` with each CR LF made LF, the line end Maildir files are kept with.
std::string WithLocalLineEnds(std::string_view text);

// Reads a whole file; false when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& content);

}  // namespace corvane::host
