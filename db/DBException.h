#pragma once

#include <stdexcept>
#include <string>

namespace corvane::db {

// Raised by the recordset layer for every ODBC failure. Carries the ODBC
// return code and the first diagnostic record (SQLSTATE, native error, text).
// The layer's own conditions use the SQLSTATEs the drivers would: 01004 for a
// text wider than its binding, 01S01 for an error in a row.
class DBException : public std::runtime_error {
 public:
  DBException(short returnCode, std::string sqlState, int nativeError, std::string text);

  short ReturnCode() const noexcept { return returnCode_; }
  const std::string& SqlState() const noexcept { return sqlState_; }
  int NativeError() const noexcept { return nativeError_; }
  const std::string& Text() const noexcept { return text_; }

 private:
  short returnCode_;
  std::string sqlState_;
  int nativeError_;
  std::string text_;
};

}  // namespace corvane::db
