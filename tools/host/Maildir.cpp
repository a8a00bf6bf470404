/*
 * Delivers messages Maildir-style. Each message is written to a uniquely named file in tmp/,
 * flushed, and renamed into new/ without replacing any existing file, and then new/ itself is
 * flushed. Stage and CommitStaged split that work for batches. Stage writes files without flushing
 * them and records their names in staged_. CommitStaged flushes the file system once, renames the
 * files in order, and unlinks whatever it did not move. Messages lists new/ and cur/ in delivery
 * order, and MoveTo renames one of them into another Maildir's cur/ marked as seen.
 */
#include "tools/host/Maildir.h"

#include "platform/files/DurableFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

namespace corvane::host {
namespace {

namespace fs = std::filesystem;

// This reads errno, so it has to be called right after the failing call, before anything else can
// change errno.
std::error_code LastError() { return {errno, std::generic_category()}; }

MaildirResult Failed(MaildirResult::Failure failure, std::error_code error, fs::path path) {
  return MaildirResult{failure, error, std::move(path)};
}

// fsync of the folder holding `path`, so that a rename into it survives a
// crash.
std::error_code SyncFolderOf(const fs::path& path) {
  std::string failure;
  // The failure text from files::SyncFolderOf is dropped; the error code comes from errno instead.
  return files::SyncFolderOf(path.string(), failure) ? std::error_code() : LastError();
}

// The host name as a Maildir name part: "/" and ":" would break the name.
std::string HostPart() {
  char buffer[256] = {};
  // Passing one byte less than the buffer keeps a terminating zero even when the host name is
  // truncated.
  if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return "localhost";
  std::string host;
  for (const char* p = buffer; *p; ++p) {
    // Each "/" or ":" is replaced by a backslash and its octal code, so a host "a/b" gives
    // "a\057b".
    if (*p == '/') host += "\\057";
    else if (*p == ':') host += "\\072";
    else host += *p;
  }
  return host;
}

// The name without its flags (":2,...").
std::string BaseName(const std::string& name) { return name.substr(0, name.find(':')); }

}  // namespace

Maildir::Maildir(fs::path root) : root_(std::move(root)), pid_(::getpid()), hostPart_(HostPart()) {}

MaildirResult Maildir::Create() const {
  // Missing parents first (the mailbox of a subfolder), then the folder.
  std::vector<fs::path> folders;
  // This walks up from the parent and collects each missing ancestor at the front of the list, so
  // the outermost one is created first; it stops at the first folder that exists or at the
  // file-system root.
  for (fs::path p = root_.parent_path(); !p.empty() && p != p.root_path() && !fs::exists(p); p = p.parent_path())
    folders.insert(folders.begin(), p);
  for (const char* sub : {"", "tmp", "new", "cur"}) folders.push_back(*sub ? root_ / sub : root_);
  for (const fs::path& folder : folders) {
    // EEXIST is accepted here, but the stat below still fails the call with not_a_directory when a
    // file of that name is in the way.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return Failed(MaildirResult::Failure::Folder, LastError(), folder);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return Failed(MaildirResult::Failure::Folder, LastError(), folder);
    if (!S_ISDIR(info.st_mode))
      return Failed(MaildirResult::Failure::Folder, std::make_error_code(std::errc::not_a_directory), folder);
  }
  return {};
}

// deliveries_ is incremented before use, so the first name from this object ends in Q1; seconds
// 12, microseconds 345 and pid 67 give "12.M345P67Q1." followed by the host part.
std::string Maildir::UniqueName() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  return std::to_string(now.tv_sec) + ".M" + std::to_string(now.tv_usec) + "P" + std::to_string(pid_) + "Q" +
         std::to_string(++deliveries_) + "." + hostPart_;
}

MaildirResult Maildir::WriteTemporary(std::string_view bytes, bool sync, std::string& name) {
  // Another process may pick the same name in the same microsecond only
  // with the same pid, which cannot be; still, never overwrite: retry.
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = UniqueName();
    const fs::path temporary = root_ / "tmp" / name;
    // O_EXCL makes the open fail rather than reuse an existing file; on EEXIST the loop draws a
    // new name, up to 100 times.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Failed(MaildirResult::Failure::Write, LastError(), temporary);
    }
    std::error_code error;
    if (!files::WriteAll(fd, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, 0))
      error = LastError();
    if (!error && sync && ::fsync(fd) != 0) error = LastError();
    // A close error is recorded only when nothing failed before it, so the first error is the one
    // reported.
    if (::close(fd) != 0 && !error) error = LastError();
    if (error) {
      ::unlink(temporary.c_str());
      return Failed(MaildirResult::Failure::Write, error, temporary);
    }
    // On success the result carries the tmp/ path, and `name` gives the caller the bare file name
    // to rename.
    return MaildirResult{MaildirResult::Failure::None, {}, temporary};
  }
  return Failed(MaildirResult::Failure::Write, std::make_error_code(std::errc::file_exists), root_ / "tmp");
}

MaildirResult Maildir::Deliver(std::string_view bytes) {
  if (MaildirResult created = Create(); !created) return created;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name;
    if (MaildirResult written = WriteTemporary(bytes, true, name); !written) return written;
    const fs::path temporary = root_ / "tmp" / name;
    const fs::path final = root_ / "new" / name;
    // With RENAME_NOREPLACE an existing file in new/ is never replaced: on EEXIST the temporary
    // file is removed and the whole write is retried under a fresh name.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) != 0) {
      const std::error_code error = LastError();
      ::unlink(temporary.c_str());
      if (error == std::errc::file_exists) continue;
      return Failed(MaildirResult::Failure::Write, error, temporary);
    }
    // When this flush fails, the file is already in new/ but the call still reports a write
    // failure.
    if (std::error_code synced = SyncFolderOf(final))
      return Failed(MaildirResult::Failure::Write, synced, root_ / "new");
    return MaildirResult{MaildirResult::Failure::None, {}, final};
  }
  return Failed(MaildirResult::Failure::Write, std::make_error_code(std::errc::file_exists), root_ / "new");
}

MaildirResult Maildir::Stage(std::string_view bytes) {
  // The batch's first message makes sure of the folders; a folder removed
  // after that fails the next write, which says so.
  if (staged_.empty())
    if (MaildirResult created = Create(); !created) return created;
  std::string name;
  MaildirResult written = WriteTemporary(bytes, false, name);
  // Only files written successfully are recorded, so CommitStaged never renames a failed write.
  if (written) staged_.push_back(std::move(name));
  return written;
}

std::size_t Maildir::CommitStaged(MaildirResult* failure) {
  MaildirResult result;
  std::size_t moved = 0;
  if (!staged_.empty()) {
    // One flush of the file system holding tmp/ puts every staged file on
    // disk, as a flush of each would, for the price of one.
    const fs::path tmp = root_ / "tmp";
    const int fd = ::open(tmp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failed open or syncfs leaves result failed, so the rename loop is skipped and
    // DropStaged(0) unlinks every staged file.
    if (fd < 0 || ::syncfs(fd) != 0) result = Failed(MaildirResult::Failure::Write, LastError(), tmp);
    if (fd >= 0) ::close(fd);
    // The loop stops at the first rename that fails; that file and every later one are left for
    // DropStaged to unlink.
    while (result && moved < staged_.size()) {
      const fs::path temporary = tmp / staged_[moved];
      const fs::path final = root_ / "new" / staged_[moved];
      if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) != 0)
        result = Failed(MaildirResult::Failure::Write, LastError(), temporary);
      else
        ++moved;
    }
    // The renames last only once new/ is flushed; without that, none is
    // known to be there (a message delivered twice rather than lost).
    if (moved > 0)
      if (std::error_code synced = SyncFolderOf(root_ / "new" / staged_.front())) {
        result = Failed(MaildirResult::Failure::Write, synced, root_ / "new");
        // After moved is reset, DropStaged unlinks from index 0; the files that were already
        // renamed are no longer in tmp/, and the caller is told that none were moved.
        moved = 0;
      }
  }
  DropStaged(moved);
  if (failure) *failure = result;
  return moved;
}

void Maildir::DropStaged(std::size_t from) {
  // This unlinks the tmp/ files from index `from` onward and then forgets every staged name,
  // including the ones that were moved.
  for (std::size_t i = from; i < staged_.size(); ++i) ::unlink((root_ / "tmp" / staged_[i]).c_str());
  staged_.clear();
}

std::size_t Maildir::RemoveStrayTemporaries(std::chrono::hours age) const {
  // With an age of 36 hours, a file last written 40 hours ago falls before the cutoff and is
  // removed, while one written 10 hours ago is kept.
  const auto before = fs::file_time_type::clock::now() - age;
  std::size_t removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(root_ / "tmp", error), end; !error && it != end; it.increment(error)) {
    std::error_code fileError;
    // An error while checking the type or the time of a file skips that file and does not stop the
    // scan.
    if (!it->is_regular_file(fileError) || it->last_write_time(fileError) > before || fileError) continue;
    if (fs::remove(it->path(), fileError)) ++removed;
  }
  return removed;
}

std::vector<Maildir::Entry> Maildir::Messages() const {
  std::vector<Entry> entries;
  for (const char* sub : {"new", "cur"}) {
    std::error_code error;
    for (fs::directory_iterator it(root_ / sub, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      // Names starting with "." are skipped, and so are entries that are not regular files.
      if (name.empty() || name[0] == '.') continue;
      if (!it->is_regular_file(error)) continue;
      entries.push_back(Entry{name, it->path()});
    }
  }
  // Names start with the delivery second and microsecond; order by those
  // numbers, not by text, so that 999999 comes before 1000000.
  auto key = [](const Entry& e) {
    unsigned long long seconds = 0, micros = 0;
    // A name that does not fit the pattern keeps zeros for both numbers and sorts first; equal
    // numbers are ordered by the full name.
    std::sscanf(e.name.c_str(), "%llu.M%llu", &seconds, &micros);
    return std::tuple(seconds, micros, e.name);
  };
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
  return entries;
}

MaildirResult Maildir::MoveTo(const Entry& entry, const Maildir& target) const {
  if (MaildirResult created = target.Create(); !created) return created;
  // The message's old flags are dropped and ":2,S" is added, marking it as seen in the target's
  // cur/.
  const fs::path destination = target.root_ / "cur" / (BaseName(entry.name) + ":2,S");
  if (::renameat2(AT_FDCWD, entry.path.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0)
    return Failed(MaildirResult::Failure::Write, LastError(), entry.path);
  std::error_code error = SyncFolderOf(destination);
  // Both folders are flushed: the destination that gained the entry and the source that lost it.
  if (!error) error = SyncFolderOf(entry.path);
  if (error) return Failed(MaildirResult::Failure::Write, error, destination);
  return MaildirResult{MaildirResult::Failure::None, {}, destination};
}

std::string WithLocalLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
  return out;
}

bool ReadWholeFile(const fs::path& path, std::string& content) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  // Reaching end of file is not a failure here; only a stream error (badbit) makes the read fail.
  return !file.bad();
}

}  // namespace corvane::host
