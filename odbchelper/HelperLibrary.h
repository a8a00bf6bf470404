#pragma once

#include <string>

#include "odbchelper/OdbcExports.h"

namespace corvane::odbchelper {

// The database helper library loaded at run time, unloaded on destruction
// (which closes a connection CreateWorkgroup left open). A library that
// cannot be loaded leaves IsLoaded() false and every function null; callers
// treat that as "no helper", not as a failure.
class HelperLibrary {
 public:
  // Loads `path`; empty: the first crvodbc.so found by DefaultPath().
  explicit HelperLibrary(const std::string& path = {});
  ~HelperLibrary();
  HelperLibrary(const HelperLibrary&) = delete;
  HelperLibrary& operator=(const HelperLibrary&) = delete;

  // crvodbc.so beside the running program's install (../lib/corvane) or in
  // its build tree (../odbchelper); empty when neither exists.
  static std::string DefaultPath();

  bool IsLoaded() const { return handle_ != nullptr; }
  AddUserFunction AddUser() const { return addUser_; }
  CreateWorkgroupFunction CreateWorkgroup() const { return createWorkgroup_; }
  SetupDataSourcesFunction SetupDataSources() const { return setupDataSources_; }
  ValidDBFunction ValidDB() const { return validDB_; }

 private:
  void* handle_ = nullptr;
  AddUserFunction addUser_ = nullptr;
  CreateWorkgroupFunction createWorkgroup_ = nullptr;
  SetupDataSourcesFunction setupDataSources_ = nullptr;
  ValidDBFunction validDB_ = nullptr;
};

}  // namespace corvane::odbchelper
