#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

// Writing files so that a crash leaves either the old or the new contents.
// Failures come back as a text naming the file and the system's reason.
namespace corvane::files {

// "ACTION 'PATH': reason" for the errno of the call that just failed.
std::string SystemFailure(const char* action, const std::string& path);

// Writes all of `bytes` at `offset`, retrying short writes.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes, off_t offset);

// Flushes the folder that holds `path`, so a rename in it is on disk.
bool SyncFolderOf(const std::string& path, std::string& error);

// Replaces `path` by a file of mode 0600 holding `bytes`: writes
// `path`.new, flushes it, renames it over `path` and flushes the folder.
bool ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes,
                 std::string& error);

}  // namespace corvane::files
