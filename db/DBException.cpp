/*
 * Builds the message as "SQLSTATE: text", or the bare text when no SQLSTATE is given, and keeps
 * each diagnostic part for the accessors.
 */
#include "db/DBException.h"

#include <utility>

namespace corvane::db {

DBException::DBException(short returnCode, std::string sqlState, int nativeError, std::string text)
    : std::runtime_error(sqlState.empty() ? text : sqlState + ": " + text),
      returnCode_(returnCode),
      sqlState_(std::move(sqlState)),
      nativeError_(nativeError),
      text_(std::move(text)) {}

}  // namespace corvane::db
