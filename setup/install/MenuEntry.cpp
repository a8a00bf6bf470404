#include "setup/install/MenuEntry.h"

#include <filesystem>

#include "platform/log/Log.h"
#include "setup/install/ProfileFile.h"

namespace corvane::setup {
namespace {

// An argument of Exec= as the desktop entry format quotes it: in double
// quotes, with \ " ` $ escaped by a backslash that the value's own escaping
// doubles again, and % doubled.
std::string QuotedArgument(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    if (c == '\\') quoted += "\\";
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

bool WriteAdministratorMenuEntry(const std::string& applicationsDir, const std::string& program,
                                 const std::string& workingDir) {
  const std::string path = (std::filesystem::path(applicationsDir) / "CRVAdmin.desktop").string();
  std::error_code ignored;
  // The group is made afresh: whatever an earlier setup put there goes.
  std::filesystem::remove(path, ignored);
  ProfileFile entry(path);
  entry.Set("Desktop Entry", "Type", "Application");
  entry.Set("Desktop Entry", "Name", "CRVAdmin");
  entry.Set("Desktop Entry", "Exec", QuotedArgument(program));
  entry.Set("Desktop Entry", "Path", workingDir);
  entry.Set("Desktop Entry", "Categories", "Office;Email;");
  std::string error;
  if (entry.Save(error)) return true;
  log::Line("menu entry: " + error);
  return false;
}

}  // namespace corvane::setup
