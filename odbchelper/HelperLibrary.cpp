/*
 * Loads the helper library with dlopen and resolves its four exports by name into typed function
 * pointers. A library that lacks any of them is unloaded at once, so the object ends up either
 * holding all four or none. DefaultPath finds the library relative to the running program, read
 * from /proc/self/exe.
 */
#include "odbchelper/HelperLibrary.h"

#include <dlfcn.h>

#include <filesystem>

#include "platform/log/Log.h"

namespace corvane::odbchelper {
namespace {

namespace fs = std::filesystem;

template <typename Function>
Function Find(void* handle, const char* name) {
  return reinterpret_cast<Function>(::dlsym(handle, name));
}

}  // namespace

std::string HelperLibrary::DefaultPath() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const fs::path root = self.parent_path().parent_path();
  // The root is two folders above the program: /opt/x/bin/setup gives /opt/x, so
  // /opt/x/lib/corvane/crvodbc.so is tried before /opt/x/odbchelper/crvodbc.so.
  for (const fs::path& candidate : {root / "lib" / "corvane" / "crvodbc.so", root / "odbchelper" / "crvodbc.so"})
    if (fs::exists(candidate)) return candidate.string();
  return {};
}

HelperLibrary::HelperLibrary(const std::string& path) {
  const std::string file = path.empty() ? DefaultPath() : path;
  // With no path and no default, the handle stays null and nothing is logged.
  if (file.empty()) return;
  // RTLD_NOW resolves every symbol during loading, so an unresolved dependency fails here rather
  // than at a later call.
  handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    log::Line(std::string("crvodbc: ") + ::dlerror());
    return;
  }
  addUser_ = Find<AddUserFunction>(handle_, "AddUser");
  createWorkgroup_ = Find<CreateWorkgroupFunction>(handle_, "CreateWorkgroup");
  setupDataSources_ = Find<SetupDataSourcesFunction>(handle_, "SetupDataSources");
  validDB_ = Find<ValidDBFunction>(handle_, "ValidDB");
  // A library without all four is not ours: treat it as missing.
  if (!addUser_ || !createWorkgroup_ || !setupDataSources_ || !validDB_) {
    log::Line("crvodbc: " + file + " lacks an export");
    ::dlclose(handle_);
    handle_ = nullptr;
    // Every pointer is cleared along with the handle, so IsLoaded() and the getters agree.
    addUser_ = createWorkgroup_ = nullptr;
    setupDataSources_ = nullptr;
    validDB_ = nullptr;
  }
}

HelperLibrary::~HelperLibrary() {
  if (handle_) ::dlclose(handle_);
}

}  // namespace corvane::odbchelper
