/*
 * Maps the members a subclass lists in DoFieldExchange onto one table whose first listed column is
 * an integer key. Open collects the columns, runs a SELECT with the filters ordered by that key,
 * and binds the short columns to Impl's buffers. Fetch copies each row into the members, then
 * reads long text and binary columns in pieces through a LongSink. The cursor only moves forward:
 * MoveLast walks it and Requery reopens it. AddNew or Edit marks a pending change that Update
 * writes through one of the connection's cached statements, sending long values at execution time;
 * Delete removes the current row by its key.
 */
#include "db/FixedRecordset.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/strings/Strings.h"

namespace corvane::db {
namespace {

// The kinds of member a FieldExchange reports. Long, Short and Bool all travel as 32-bit integers;
// the two long kinds are never bound and are read with SQLGetData after the bound ones.
enum class ColumnType { Long, Short, Bool, Text, DateTime, LongText, LongBinary };

bool IsLong(ColumnType type) { return type == ColumnType::LongText || type == ColumnType::LongBinary; }

// Text is fetched in UTF-8, up to four bytes a character.
constexpr SQLLEN kTextBuffer = 4 * kMaxTextChars + 4;
// Size of each piece read with SQLGetData or written with SQLPutData; ReadLongColumn holds one
// such buffer on the stack.
constexpr std::size_t kPieceSize = 64 * 1024;

struct Column {
  std::string name;
  ColumnType type;
  // Points at the recordset's own member, which Fetch writes and Update reads; valid only while
  // that recordset lives.
  void* member;
};

// Lists the columns a recordset binds, with the members that hold them.
class ColumnCollector final : public FieldExchange {
 public:
  // In the order DoFieldExchange reports them; the first entry is taken as the key column
  // everywhere.
  std::vector<Column> columns;
  void Long(const char* c, std::int32_t& v) override { Add(c, ColumnType::Long, &v); }
  void Short(const char* c, std::int32_t& v) override { Add(c, ColumnType::Short, &v); }
  void Bool(const char* c, bool& v) override { Add(c, ColumnType::Bool, &v); }
  void Text(const char* c, std::string& v) override { Add(c, ColumnType::Text, &v); }
  void LongText(const char* c, std::string& v) override { Add(c, ColumnType::LongText, &v); }
  void DateTime(const char* c, std::time_t& v) override { Add(c, ColumnType::DateTime, &v); }
  void LongBinary(const char* c, Blob& v) override { Add(c, ColumnType::LongBinary, &v); }

 private:
  void Add(const char* c, ColumnType t, void* m) { columns.push_back({c, t, m}); }
};

std::size_t Utf8Length(std::string_view text) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx): "é", two bytes, counts as
  // one.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// `text` cut to at most kMaxTextChars characters, on a character boundary.
void CutToTextLimit(std::string& text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // chars is compared before it is incremented, so the cut falls at the lead byte of character
    // kMaxTextChars + 1. With a limit of 2, "abc" is cut at index 2 to "ab"; a text within the
    // limit is left whole.
    if ((text[i] & 0xC0) != 0x80 && chars++ == kMaxTextChars) {
      text.resize(i);
      return;
    }
  }
}

SQL_TIMESTAMP_STRUCT ToTimestamp(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  SQL_TIMESTAMP_STRUCT ts{};
  ts.year = static_cast<SQLSMALLINT>(local.tm_year + 1900);
  ts.month = static_cast<SQLUSMALLINT>(local.tm_mon + 1);
  ts.day = static_cast<SQLUSMALLINT>(local.tm_mday);
  ts.hour = static_cast<SQLUSMALLINT>(local.tm_hour);
  ts.minute = static_cast<SQLUSMALLINT>(local.tm_min);
  ts.second = static_cast<SQLUSMALLINT>(local.tm_sec);
  return ts;
}

std::time_t FromTimestamp(const SQL_TIMESTAMP_STRUCT& ts) {
  std::tm local{};
  local.tm_year = ts.year - 1900;
  local.tm_mon = ts.month - 1;
  local.tm_mday = ts.day;
  local.tm_hour = ts.hour;
  local.tm_min = ts.minute;
  local.tm_sec = ts.second;
  // -1 lets mktime decide whether daylight saving applies; the fraction field is ignored.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

[[noreturn]] void ThrowOwn(short rc, const char* state, int textId) {
  throw DBException(rc, state, 0, std::string(strings::Text(textId)));
}

// A statement handle with its checks. Owns the handle when made on a
// connection; a borrowed one (a connection's prepared statement) is left to
// its connection, with its cursor closed so that no lock outlives the call.
class Statement {
 public:
  explicit Statement(SQLHDBC dbc) : owned_(true) {
    CheckODBC(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle_), SQL_HANDLE_DBC, dbc);
  }
  // Returned by value although copying is deleted: the prvalue initializes the caller's object
  // directly, so the destructor runs only once.
  static Statement Borrow(void* handle) { return Statement(static_cast<SQLHSTMT>(handle), false); }
  ~Statement() {
    // An owned handle is freed whole; a borrowed one only has its cursor closed, and its
    // parameters are reset by the next PreparedStatement call.
    if (owned_)
      SQLFreeHandle(SQL_HANDLE_STMT, handle_);
    else
      SQLFreeStmt(handle_, SQL_CLOSE);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return handle_; }
  void Check(SQLRETURN rc) const { CheckODBC(rc, SQL_HANDLE_STMT, handle_); }

 private:
  Statement(SQLHSTMT handle, bool owned) : handle_(handle), owned_(owned) {}
  SQLHSTMT handle_ = SQL_NULL_HSTMT;
  bool owned_;
};

// A value bound as an input parameter; lives until the statement ran. A
// long value is not copied: it points into the member that holds it.
struct Parameter {
  // Bound by address: the driver reads its fields at execution, and SQLParamData hands its address
  // back as the token, so a Parameter must not move between binding and the end of execution.
  explicit Parameter(ColumnType t) : type(t) {}
  ColumnType type;
  // Holds integers, and Bool as 0 or 1; also the non-null buffer of an empty long value.
  SQLINTEGER number = 0;
  std::string text;
  SQL_TIMESTAMP_STRUCT timestamp{};
  const char* longData = nullptr;
  std::size_t longSize = 0;
  SQLLEN indicator = 0;
};

// The length of the next piece of `size` bytes at `data` to write: at most
// kPieceSize, and for text never ending inside a UTF-8 character, so that no
// driver has to convert half a character.
std::size_t PieceLength(const char* data, std::size_t size, bool text) {
  if (size <= kPieceSize) return size;
  std::size_t length = kPieceSize;
  if (text) {
    // Example for text longer than a piece: back counts continuation bytes from data[65536]
    // downwards, at most three; if the byte where it stops is a lead byte, the piece ends just
    // before it, so that character starts the next piece.
    std::size_t back = 0;
    while (back < 3 && (static_cast<unsigned char>(data[length - back]) & 0xC0) == 0x80) ++back;
    if ((static_cast<unsigned char>(data[length - back]) & 0xC0) != 0x80) length -= back;
  }
  return length;
}

// Where a long value read in pieces goes.
class LongSink {
 public:
  virtual ~LongSink() = default;
  virtual void Reserve(std::size_t size) = 0;
  virtual void Append(const std::uint8_t* bytes, std::size_t size) = 0;
  virtual std::size_t Size() const = 0;
  virtual void Clear() = 0;
};

class TextSink final : public LongSink {
 public:
  explicit TextSink(std::string& text) : text_(text) {}
  void Reserve(std::size_t size) override { text_.reserve(size); }
  void Append(const std::uint8_t* bytes, std::size_t size) override {
    text_.append(reinterpret_cast<const char*>(bytes), size);
  }
  std::size_t Size() const override { return text_.size(); }
  // Swapping with an empty string also gives back the capacity, so a value dropped for exceeding
  // the limit frees its memory.
  void Clear() override { std::string().swap(text_); }

 private:
  std::string& text_;
};

class BlobSink final : public LongSink {
 public:
  explicit BlobSink(Blob& blob) : blob_(blob) {}
  void Reserve(std::size_t size) override { blob_.Reserve(size); }
  void Append(const std::uint8_t* bytes, std::size_t size) override { blob_.Append(bytes, size); }
  std::size_t Size() const override { return blob_.size(); }
  void Clear() override { blob_.Clear(); }

 private:
  Blob& blob_;
};

}  // namespace

class FixedRecordset::Impl {
 public:
  using FilterValue = std::variant<std::int32_t, std::string, std::vector<std::int32_t>>;

  // Either the caller's Database, or own, opened from dataSource the first time GetDatabase runs.
  Database* db = nullptr;
  std::unique_ptr<Database> own;
  std::string dataSource;
  std::vector<Column> columns;
  // Joined with AND in this order at the next Open; a vector value becomes an IN list.
  std::vector<std::pair<std::string, FilterValue>> filter;
  std::string table;

  std::unique_ptr<Statement> cursor;
  bool open = false;
  bool bof = true;
  bool eof = true;
  // Differs from eof: after MoveLast the last row is current and eof is false, yet the cursor is
  // spent, so MoveNext must not fetch again.
  bool exhausted = false;  // the cursor returned its last row
  // Set by Fetch when a long column of the current row could not be held; reset for every row.
  bool longDataUnreachable = false;
  // The change Update writes: Add after AddNew, Edit after Edit; a move or a successful Update
  // resets it.
  enum class Mode { None, Add, Edit } mode = Mode::None;
  // The key of the fetched row, kept apart from the key member so that Update and Delete address
  // the row as it was fetched, even if the member has changed.
  std::int32_t currentId = 0;

  // Fetch buffers of the bound (not long) columns, in select-list order.
  struct Buffer {
    explicit Buffer(std::size_t c) : column(c) {}
    std::size_t column;
    SQLINTEGER number = 0;
    SQL_TIMESTAMP_STRUCT timestamp{};
    std::vector<char> text;
    SQLLEN indicator = 0;
  };
  std::vector<Buffer> buffers;
  // Long columns come last in the select list, because ODBC drivers need not allow SQLGetData on a
  // column before the last bound one.
  std::vector<std::size_t> longColumns;
  bool hasLongBinary = false;

  // The first column must be a Long or Short member, since its pointer is read as int32.
  std::int32_t& Key() { return *static_cast<std::int32_t*>(columns.front().member); }

  // Example with columns id, Notes (long text) and Name: (true, true) gives "id", "Name", "Notes";
  // (false, false) gives "Notes", "Name".
  std::string QuotedColumnList(bool includeKey, bool longLast) const {
    std::string list;
    auto append = [&](const Column& c) {
      if (!list.empty()) list.append(", ");
      list.append(db->Quote(c.name));
    };
    for (std::size_t i = includeKey ? 0 : 1; i < columns.size(); ++i)
      if (!longLast || !IsLong(columns[i].type)) append(columns[i]);
    if (longLast)
      for (const auto& c : columns)
        if (IsLong(c.type)) append(c);
    return list;
  }

  void BindParameter(const Statement& stmt, SQLUSMALLINT n, Parameter& p) {
    switch (p.type) {
      case ColumnType::Long:
      case ColumnType::Short:
        stmt.Check(SQLBindParameter(stmt.get(), n, SQL_PARAM_INPUT, SQL_C_SLONG,
                                    p.type == ColumnType::Long ? SQL_INTEGER : SQL_SMALLINT, 0, 0,
                                    &p.number, 0, nullptr));
        break;
      case ColumnType::Bool:
        stmt.Check(SQLBindParameter(stmt.get(), n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_BIT, 1, 0,
                                    &p.number, 0, nullptr));
        break;
      case ColumnType::Text:
        // Indicator and buffer length are both the text's byte length, which can exceed
        // kMaxTextChars when characters take several bytes.
        p.indicator = static_cast<SQLLEN>(p.text.size());
        stmt.Check(SQLBindParameter(stmt.get(), n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                    kMaxTextChars, 0, p.text.data(), p.indicator, &p.indicator));
        break;
      case ColumnType::DateTime:
        stmt.Check(SQLBindParameter(stmt.get(), n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP,
                                    SQL_TYPE_TIMESTAMP, 19, 0, &p.timestamp, 0, nullptr));
        break;
      case ColumnType::LongText:
      case ColumnType::LongBinary: {
        // Written in pieces at execution time; an empty value is bound whole.
        const bool binary = p.type == ColumnType::LongBinary;
        SQLLEN size = static_cast<SQLLEN>(p.longSize);
        // A non-empty value is bound as data at execution with its length, and &p is the token
        // that Execute gets back. An empty value is bound as zero bytes at p.number, with a column
        // size of at least 1.
        p.indicator = size == 0 ? 0 : SQL_LEN_DATA_AT_EXEC(size);
        stmt.Check(SQLBindParameter(stmt.get(), n, SQL_PARAM_INPUT,
                                    binary ? SQL_C_BINARY : SQL_C_CHAR,
                                    binary ? SQL_LONGVARBINARY : SQL_LONGVARCHAR,
                                    std::max<SQLLEN>(size, 1), 0,
                                    size == 0 ? static_cast<SQLPOINTER>(&p.number)
                                              : static_cast<SQLPOINTER>(&p),
                                    0, &p.indicator));
        break;
      }
    }
  }

  static Parameter ParameterFor(const Column& c) {
    // Short values are copied in; long ones point into the member, which must stay unchanged until
    // Execute returns.
    Parameter p(c.type);
    switch (c.type) {
      case ColumnType::Long:
      case ColumnType::Short:
        p.number = *static_cast<std::int32_t*>(c.member);
        break;
      case ColumnType::Bool:
        p.number = *static_cast<bool*>(c.member) ? 1 : 0;
        break;
      case ColumnType::Text:
        p.text = *static_cast<std::string*>(c.member);
        break;
      case ColumnType::DateTime:
        p.timestamp = ToTimestamp(*static_cast<std::time_t*>(c.member));
        break;
      case ColumnType::LongText: {
        const auto& text = *static_cast<std::string*>(c.member);
        p.longData = text.data();
        p.longSize = text.size();
        break;
      }
      case ColumnType::LongBinary: {
        const auto& blob = *static_cast<Blob*>(c.member);
        p.longData = reinterpret_cast<const char*>(blob.data());
        p.longSize = blob.size();
        break;
      }
    }
    return p;
  }

  // Executes a prepared statement, feeding data-at-execution parameters.
  static void Execute(const Statement& stmt) {
    SQLRETURN rc = SQLExecute(stmt.get());
    // Each SQLParamData call either names the next data-at-execution parameter by its token or,
    // once all are sent, returns the statement's own result.
    while (rc == SQL_NEED_DATA) {
      SQLPOINTER token = nullptr;
      rc = SQLParamData(stmt.get(), &token);
      if (rc != SQL_NEED_DATA) break;
      const Parameter& p = *static_cast<Parameter*>(token);
      const bool text = p.type == ColumnType::LongText;
      for (std::size_t offset = 0; offset < p.longSize;) {
        // Pieces follow PieceLength: a binary value of 150000 bytes goes as 65536, 65536 and
        // 18928.
        std::size_t piece = PieceLength(p.longData + offset, p.longSize - offset, text);
        SQLRETURN put = SQLPutData(stmt.get(), const_cast<char*>(p.longData + offset),
                                   static_cast<SQLLEN>(piece));
        if (!SQL_SUCCEEDED(put)) {
          // A statement still waiting for data refuses everything else on
          // the connection, the rollback included.
          try {
            stmt.Check(put);
          } catch (...) {
            // SQLCancel takes the statement out of its need-data state before the error
            // propagates.
            SQLCancel(stmt.get());
            throw;
          }
        }
        offset += piece;
      }
    }
    // SQL_NO_DATA here is a searched UPDATE or DELETE that matched no row.
    if (rc != SQL_NO_DATA) stmt.Check(rc);
  }


  // What a fetched row's warnings mean for the caller.
  void ExamineWarnings(SQLHSTMT stmt, bool& truncated) {
    for (SQLSMALLINT record = 1;; ++record) {
      SQLCHAR state[6] = {};
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, record, state, &native, nullptr, 0,
                                       &length)))
        break;
      std::string_view s(reinterpret_cast<char*>(state));
      // An error in the row makes the row unusable, so it throws; truncation only marks the row,
      // and Fetch judges it.
      if (s == "01S01") ThrowOwn(SQL_SUCCESS_WITH_INFO, "01S01", strings::IDS_ROW_FETCH_ERROR);
      if (s == "01004") truncated = true;
    }
  }

  // Reads long column `number` of the current row into `sink`, in pieces.
  // False, with `sink` empty, when the value cannot be held: larger than
  // the connection's limit, or no memory left. The rest of it is skipped.
  bool ReadLongColumn(SQLUSMALLINT number, bool text, LongSink& sink) {
    sink.Clear();
    const std::size_t limit = db->LongDataLimit();
    // Each piece of text ends in a terminator that is not part of the value.
    const std::size_t room = text ? kPieceSize - 1 : kPieceSize;
    std::uint8_t piece[kPieceSize];
    for (bool first = true;; first = false) {
      SQLLEN indicator = 0;
      SQLRETURN rc = SQLGetData(cursor->get(), number, text ? SQL_C_CHAR : SQL_C_BINARY, piece,
                                sizeof piece, &indicator);
      if (rc == SQL_NO_DATA || indicator == SQL_NULL_DATA) return true;
      cursor->Check(rc);
      // Worked for a binary value of 150000 bytes: the first call reports 150000, copies 65536 and
      // returns SQL_SUCCESS_WITH_INFO; the next reports 84464 and copies 65536; the last reports
      // 18928, copies it and returns SQL_SUCCESS.
      std::size_t got = (indicator == SQL_NO_TOTAL || indicator > SQLLEN(room))
                            ? room
                            : static_cast<std::size_t>(indicator);
      try {
        if (first && indicator != SQL_NO_TOTAL) {
          // Exceeding the limit is signalled as bad_alloc, so the same handler clears the sink.
          if (static_cast<std::size_t>(indicator) > limit) throw std::bad_alloc();
          sink.Reserve(static_cast<std::size_t>(indicator));
        }
        // This check also covers drivers that report SQL_NO_TOTAL, where the size is known only
        // piece by piece.
        if (sink.Size() + got > limit) throw std::bad_alloc();
        sink.Append(piece, got);
      } catch (const std::bad_alloc&) {
        sink.Clear();
        return false;
      }
      if (rc == SQL_SUCCESS) return true;
    }
  }

  // Fetches the next row into the members. False at the end.
  bool Fetch() {
    SQLRETURN rc = SQLFetch(cursor->get());
    if (rc == SQL_NO_DATA) {
      SQLFreeStmt(cursor->get(), SQL_CLOSE);  // let other writers in early
      exhausted = true;
      return false;
    }
    cursor->Check(rc);
    bool truncated = false;
    if (rc == SQL_SUCCESS_WITH_INFO) ExamineWarnings(cursor->get(), truncated);

    for (auto& b : buffers) {
      const Column& c = columns[b.column];
      bool null = b.indicator == SQL_NULL_DATA;
      switch (c.type) {
        case ColumnType::Long:
        case ColumnType::Short:
          *static_cast<std::int32_t*>(c.member) = null ? 0 : b.number;
          break;
        case ColumnType::Bool:
          *static_cast<bool*>(c.member) = !null && b.number != 0;
          break;
        case ColumnType::DateTime:
          *static_cast<std::time_t*>(c.member) = null ? 0 : FromTimestamp(b.timestamp);
          break;
        case ColumnType::Text: {
          auto& text = *static_cast<std::string*>(c.member);
          if (null) {
            text.clear();
            break;
          }
          // The buffer holds at most kTextBuffer - 1 bytes plus a terminator; the indicator is the
          // full length, so a larger value was cut.
          SQLLEN length = std::min<SQLLEN>(b.indicator, kTextBuffer - 1);
          if (b.indicator == SQL_NO_TOTAL) length = kTextBuffer - 1;
          text.assign(b.text.data(), static_cast<std::size_t>(length));
          // Bytes cut by the driver, or more characters than kMaxTextChars, mark the row
          // truncated, and the text is cut on a character boundary.
          if (b.indicator >= kTextBuffer || b.indicator == SQL_NO_TOTAL ||
              Utf8Length(text) > kMaxTextChars) {
            truncated = true;
            CutToTextLimit(text);
          }
          break;
        }
        case ColumnType::LongText:
        case ColumnType::LongBinary:
          break;
      }
    }
    // A text wider than its binding makes the row unreadable, except in a
    // recordset with a long binary column on a driver with positioned
    // changes, where the row is used as it came.
    if (truncated && (!hasLongBinary || !db->SupportsPositionedChanges()))
      ThrowOwn(SQL_SUCCESS_WITH_INFO, "01004", strings::IDS_DATA_TRUNCATED);

    longDataUnreachable = false;
    // Long columns are numbered on from the last bound one: with three bound columns, the first
    // long one is 4.
    SQLUSMALLINT number = static_cast<SQLUSMALLINT>(buffers.size());
    for (std::size_t index : longColumns) {
      const Column& c = columns[index];
      bool read;
      if (c.type == ColumnType::LongText) {
        TextSink sink(*static_cast<std::string*>(c.member));
        read = ReadLongColumn(++number, true, sink);
      } else {
        BlobSink sink(*static_cast<Blob*>(c.member));
        read = ReadLongColumn(++number, false, sink);
      }
      if (!read) longDataUnreachable = true;
    }
    currentId = Key();
    return true;
  }
};

FixedRecordset::FixedRecordset(Database& db) : impl_(std::make_unique<Impl>()) { impl_->db = &db; }

FixedRecordset::FixedRecordset(std::string dataSource) : impl_(std::make_unique<Impl>()) {
  impl_->dataSource = std::move(dataSource);
}

FixedRecordset::~FixedRecordset() = default;

void FixedRecordset::AddFilter(std::string column, std::int32_t value) {
  impl_->filter.emplace_back(std::move(column), value);
}

void FixedRecordset::AddFilter(std::string column, std::string value) {
  impl_->filter.emplace_back(std::move(column), std::move(value));
}

void FixedRecordset::AddFilter(std::string column, std::vector<std::int32_t> values) {
  impl_->filter.emplace_back(std::move(column), std::move(values));
}

void FixedRecordset::ClearFilter() { impl_->filter.clear(); }

Database& FixedRecordset::GetDatabase() {
  if (!impl_->db) {
    impl_->own = std::make_unique<Database>();
    impl_->own->Open(impl_->dataSource, "ODBC;");
    impl_->db = impl_->own.get();
  }
  return *impl_->db;
}

// The OpenType argument is ignored, and columns and table are collected again on every Open.
// Example with filters (Kind, 3) and (Id, {1, 2}): SELECT ... FROM "T" WHERE "Kind" = ? AND "Id"
// IN (?, ?) ORDER BY "id", with parameters 3, 1 and 2.
void FixedRecordset::Open(OpenType) {
  Close();
  Impl& d = *impl_;
  Database& db = GetDatabase();
  db.EnsureOpen();

  ColumnCollector collector;
  DoFieldExchange(collector);
  d.columns = std::move(collector.columns);
  d.table = GetDefaultSQL();

  std::string sql = "SELECT " + d.QuotedColumnList(true, true) + " FROM " + db.Quote(d.table);
  for (std::size_t i = 0; i < d.filter.size(); ++i) {
    sql += (i == 0 ? " WHERE " : " AND ") + db.Quote(d.filter[i].first);
    if (const auto* values = std::get_if<std::vector<std::int32_t>>(&d.filter[i].second)) {
      sql += " IN (";
      for (std::size_t v = 0; v < values->size(); ++v) sql += v == 0 ? "?" : ", ?";
      sql += ")";
    } else {
      sql += " = ?";
    }
  }
  // Callers rely on rows coming in key order; a server that rewrites updated
  // rows elsewhere in the table does not keep that order by itself.
  sql += " ORDER BY " + db.Quote(d.columns.front().name);

  // An owned statement, not a cached one: its cursor stays open across MoveNext calls, while
  // cached statements are reused by Update and Delete.
  d.cursor = std::make_unique<Statement>(static_cast<SQLHDBC>(db.ConnectionHandle()));

  // Built completely before any binding, so no element moves once its address is bound; it lives
  // until SQLExecDirect below has read the values.
  std::vector<Parameter> parameters;
  for (const auto& [column, value] : d.filter) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      parameters.emplace_back(ColumnType::Text).text = *text;
    } else if (const auto* number = std::get_if<std::int32_t>(&value)) {
      parameters.emplace_back(ColumnType::Long).number = *number;
    } else {
      for (std::int32_t each : std::get<std::vector<std::int32_t>>(value))
        parameters.emplace_back(ColumnType::Long).number = each;
    }
  }
  for (std::size_t i = 0; i < parameters.size(); ++i)
    d.BindParameter(*d.cursor, static_cast<SQLUSMALLINT>(i + 1), parameters[i]);

  d.buffers.clear();
  d.longColumns.clear();
  d.hasLongBinary = false;
  for (std::size_t i = 0; i < d.columns.size(); ++i) {
    if (IsLong(d.columns[i].type))
      d.longColumns.push_back(i);
    else
      d.buffers.emplace_back(i);
    if (d.columns[i].type == ColumnType::LongBinary) d.hasLongBinary = true;
  }
  // Select-list position i + 1 matches buffer i, because QuotedColumnList(true, true) lists the
  // non-long columns first, in column order, just as the buffers were built.
  for (std::size_t i = 0; i < d.buffers.size(); ++i) {
    auto& b = d.buffers[i];
    SQLUSMALLINT n = static_cast<SQLUSMALLINT>(i + 1);
    switch (d.columns[b.column].type) {
      case ColumnType::Long:
      case ColumnType::Short:
      case ColumnType::Bool:
        d.cursor->Check(SQLBindCol(d.cursor->get(), n, SQL_C_SLONG, &b.number, 0, &b.indicator));
        break;
      case ColumnType::DateTime:
        d.cursor->Check(SQLBindCol(d.cursor->get(), n, SQL_C_TYPE_TIMESTAMP, &b.timestamp,
                                   sizeof b.timestamp, &b.indicator));
        break;
      case ColumnType::Text:
        b.text.resize(kTextBuffer);
        d.cursor->Check(
            SQLBindCol(d.cursor->get(), n, SQL_C_CHAR, b.text.data(), kTextBuffer, &b.indicator));
        break;
      case ColumnType::LongText:
      case ColumnType::LongBinary:
        break;
    }
  }

  // Run once: preparing first would cost the server another round trip.
  d.cursor->Check(SQLExecDirect(d.cursor->get(), reinterpret_cast<SQLCHAR*>(sql.data()),
                                static_cast<SQLINTEGER>(sql.size())));
  d.open = true;
  d.exhausted = false;
  d.mode = Impl::Mode::None;
  try {
    // A failed first fetch closes the recordset, so it is never left open on an unread row.
    d.bof = d.eof = !d.Fetch();
  } catch (...) {
    Close();
    throw;
  }
}

void FixedRecordset::Close() {
  impl_->cursor.reset();
  impl_->open = false;
  impl_->bof = impl_->eof = true;
  impl_->mode = Impl::Mode::None;
}

bool FixedRecordset::IsOpen() const { return impl_->open; }
bool FixedRecordset::IsBOF() const { return impl_->bof; }
bool FixedRecordset::IsEOF() const { return impl_->eof; }
bool FixedRecordset::LongDataUnreachable() const { return impl_->longDataUnreachable; }

void FixedRecordset::MoveNext() {
  Impl& d = *impl_;
  if (!d.open) ThrowOwn(SQL_ERROR, "HY010", strings::IDS_NOT_OPEN);
  if (d.eof) return;
  d.mode = Impl::Mode::None;
  // After MoveLast the cursor has nothing more to give.
  if (d.exhausted || !d.Fetch()) d.eof = true;
}

void FixedRecordset::MoveLast() {
  Impl& d = *impl_;
  if (!d.open) ThrowOwn(SQL_ERROR, "HY010", strings::IDS_NOT_OPEN);
  if (d.bof && d.eof) return;
  // At EOF the forward-only cursor cannot go back, so the query runs again and is walked to its
  // end.
  if (d.eof) {
    Requery();
    if (d.eof) return;
  }
  d.mode = Impl::Mode::None;
  // The members keep the last row fetched; a forward-only cursor is walked.
  while (!d.exhausted && d.Fetch()) {
  }
}

void FixedRecordset::Requery() { Open(); }

void FixedRecordset::AddNew() {
  // Columns are collected here when the recordset was never opened, so rows can be added without a
  // SELECT. The members are not cleared: whatever they hold is inserted.
  if (impl_->columns.empty()) {
    ColumnCollector collector;
    DoFieldExchange(collector);
    impl_->columns = std::move(collector.columns);
    impl_->table = GetDefaultSQL();
  }
  impl_->mode = Impl::Mode::Add;
}

void FixedRecordset::Edit() {
  if (!impl_->open || impl_->eof) ThrowOwn(SQL_ERROR, "HY109", strings::IDS_NOT_OPEN);
  impl_->mode = Impl::Mode::Edit;
}

bool FixedRecordset::Update() {
  Impl& d = *impl_;
  if (d.mode == Impl::Mode::None) return false;
  Database& db = GetDatabase();
  // The server hands the new key back with the insert where it can.
  const bool keyReturned = d.mode == Impl::Mode::Add && db.GetDialect() == Dialect::PostgreSQL;

  std::vector<Parameter> parameters;
  // Room for every column: columns - 1 values plus the key of an UPDATE, so push_back never
  // reallocates and the bound addresses stay valid.
  parameters.reserve(d.columns.size());
  for (std::size_t i = 1; i < d.columns.size(); ++i) parameters.push_back(Impl::ParameterFor(d.columns[i]));

  std::string sql;
  if (d.mode == Impl::Mode::Add) {
    std::string marks;
    // One mark per non-key column, in the order QuotedColumnList(false, false) names them; the
    // database supplies the key.
    for (std::size_t i = 1; i < d.columns.size(); ++i) marks += i == 1 ? "?" : ", ?";
    sql = "INSERT INTO " + db.Quote(d.table) + " (" + d.QuotedColumnList(false, false) +
          ") VALUES (" + marks + ")";
    if (keyReturned) sql += " RETURNING " + db.Quote(d.columns.front().name);
  } else {
    sql = "UPDATE " + db.Quote(d.table) + " SET ";
    for (std::size_t i = 1; i < d.columns.size(); ++i)
      sql += (i == 1 ? "" : ", ") + db.Quote(d.columns[i].name) + " = ?";
    sql += " WHERE " + db.Quote(d.columns.front().name) + " = ?";
    Parameter key(ColumnType::Long);
    key.number = d.currentId;
    parameters.push_back(key);
  }
  // The borrowed statement's cursor is closed when stmt goes out of scope, after the key has been
  // read.
  Statement stmt = Statement::Borrow(db.PreparedStatement(sql));
  for (std::size_t i = 0; i < parameters.size(); ++i)
    d.BindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), parameters[i]);
  Impl::Execute(stmt);

  const bool added = d.mode == Impl::Mode::Add;
  // Cleared only after a successful Execute; when Execute throws, the change stays pending and
  // Update can be called again.
  d.mode = Impl::Mode::None;
  if (keyReturned) {
    SQLINTEGER key = 0;
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLFetch(stmt.get());
    if (rc == SQL_NO_DATA) return false;
    stmt.Check(rc);
    stmt.Check(SQLGetData(stmt.get(), 1, SQL_C_SLONG, &key, sizeof key, &indicator));
    d.Key() = key;
    return true;
  }
  SQLLEN rows = 0;
  stmt.Check(SQLRowCount(stmt.get(), &rows));
  // Zero rows, as for an UPDATE whose row was deleted in the meantime, reports false.
  if (rows < 1) return false;
  // Read on another cached statement of the same connection, right after the insert.
  if (added) d.Key() = db.LastInsertedId();
  return true;
}

void FixedRecordset::Delete() {
  Impl& d = *impl_;
  if (!d.open || d.eof) ThrowOwn(SQL_ERROR, "HY109", strings::IDS_NOT_OPEN);
  Database& db = GetDatabase();
  Statement stmt = Statement::Borrow(db.PreparedStatement(
      "DELETE FROM " + db.Quote(d.table) + " WHERE " + db.Quote(d.columns.front().name) + " = ?"));
  Parameter key(ColumnType::Long);
  key.number = d.currentId;
  d.BindParameter(stmt, 1, key);
  Impl::Execute(stmt);
  // The recordset does not move: the members keep the deleted row until the next move.
  d.mode = Impl::Mode::None;
}

}  // namespace corvane::db
