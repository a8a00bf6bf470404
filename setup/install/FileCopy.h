#pragma once

#include <string>

namespace corvane::setup {

enum class CopyResult { Copied, SourceMissing, CannotWrite };

// Copies `source` to `destination`, making the folder, keeping the
// source's permission bits. The bytes go to a new file that is renamed into
// place, so a program or library in use keeps running on its old copy.
// With `replace` false an existing destination is never touched
// (CannotWrite). An empty or unreadable source copies nothing
// (SourceMissing).
CopyResult CopyInstalledFile(const std::string& source, const std::string& destination, bool replace);

}  // namespace corvane::setup
