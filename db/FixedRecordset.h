#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/Blob.h"
#include "db/Database.h"

namespace corvane::db {

// Text columns hold at most this many characters; long text columns any
// number.
inline constexpr std::size_t kMaxTextChars = 255;

enum class OpenType { Snapshot, Dynaset };

// The column exchange: a recordset names each bound column and the member
// that holds it, in binding order. The layer runs it to list, fetch and
// write the columns.
class FieldExchange {
 public:
  virtual ~FieldExchange() = default;
  virtual void Long(const char* column, std::int32_t& value) = 0;
  virtual void Short(const char* column, std::int32_t& value) = 0;
  virtual void Bool(const char* column, bool& value) = 0;
  virtual void Text(const char* column, std::string& value) = 0;
  // UTF-8 text of any length.
  virtual void LongText(const char* column, std::string& value) = 0;
  virtual void DateTime(const char* column, std::time_t& value) = 0;
  virtual void LongBinary(const char* column, Blob& value) = 0;
};

// A recordset over one table: open a SELECT of the bound columns (with the
// filter as WHERE clause, in key order), walk it forwards, and change the
// current row. Every ODBC failure is raised as DBException.
//
// Long columns (long text, long binary) are written in pieces and read in
// pieces, whole. A long value that cannot be held in memory (more than the
// connection's LongDataLimit, or no memory left) does not fail the fetch:
// the member is left empty and LongDataUnreachable() is true for that row.
//
// The first bound column must be the key "ID". Added rows get their key from
// the database on the same connection; Update stores it in that column, so
// after AddNew/Update the ID member holds the new row's key.
class FixedRecordset {
 public:
  // On `db`, which must outlive the recordset.
  explicit FixedRecordset(Database& db);
  // On a connection of its own, opened by Open with the connect string
  // "ODBC;DSN=<dataSource>".
  explicit FixedRecordset(std::string dataSource);
  virtual ~FixedRecordset();
  FixedRecordset(const FixedRecordset&) = delete;
  FixedRecordset& operator=(const FixedRecordset&) = delete;

  // The filter: conditions "column = value", joined with AND; values are
  // bound as parameters, never placed into the statement text.
  void AddFilter(std::string column, std::int32_t value);
  void AddFilter(std::string column, std::string value);
  // "column IN (values...)"; `values` must not be empty.
  void AddFilter(std::string column, std::vector<std::int32_t> values);
  void ClearFilter();

  // Runs the query and stands on the first row (BOF and EOF when there is
  // none). The open type is accepted for the callers' sake; both types read
  // the rows as they are when fetched and allow changes.
  void Open(OpenType type = OpenType::Snapshot);
  void Close();
  bool IsOpen() const;
  bool IsBOF() const;
  bool IsEOF() const;
  // True when a long value of the current row could not be held.
  bool LongDataUnreachable() const;
  void MoveNext();
  void MoveLast();
  void Requery();

  // AddNew / assign / Update inserts a row; Edit / assign / Update changes
  // the current row; Delete removes it (the position stays until MoveNext).
  // Update returns false when the row it should change no longer exists.
  void AddNew();
  void Edit();
  bool Update();
  void Delete();

  Database& GetDatabase();

 protected:
  // The table name, unquoted.
  virtual std::string GetDefaultSQL() const = 0;
  virtual void DoFieldExchange(FieldExchange& fx) = 0;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::db
