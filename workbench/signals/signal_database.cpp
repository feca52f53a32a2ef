#include "workbench/signals/signal_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <exception>
#include <iostream>
#include <limits>
#include <memory>
#include <thread>
#include <utility>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/platform/numbers.h"
#include "core/platform/thread_pool.h"
#include "core/table/aggregate.h"
#include "workbench/library/resource_db.h"
#include "workbench/signals/measures.h"
#include "workbench/signals/signal_common.h"
#include "workbench/tables/pivot_engine.h"

namespace veltora::workbench {
namespace {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::GroupIndex;
using table::Table;

constexpr std::string_view kTable = "table1";

// Reading only: plain SELECTs over tables, and SQL functions except extension loading. A refusal is
// noted in the connection's flag, so the error can say why.
int readOnlyAuthorizer(void* refused, int action, const char*, const char* detail, const char*, const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      if (detail == nullptr || sqlite3_stricmp(detail, "load_extension") != 0) return SQLITE_OK;
      break;
    default:
      break;
  }
  *static_cast<bool*>(refused) = true;
  return SQLITE_DENY;
}

std::string trimmed(std::string_view text) {
  const auto blank = [](char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
  };
  size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace

// One prepared statement on a read-only connection. The statement is owned from the moment it is
// prepared, so a condition refused after preparing (a second statement, a failed step) finalizes
// it and the connection can close.
class SignalStatement {
 public:
  SignalStatement(const SignalDatabase& db, const std::string& sql) : db_(db) {
    const char* tail = nullptr;
    sqlite3_stmt* prepared = nullptr;
    db.refused_ = false;
    const int rc = sqlite3_prepare_v2(db.handle(), sql.c_str(), static_cast<int>(sql.size()), &prepared, &tail);
    stmt_.reset(prepared);
    if (rc != SQLITE_OK && db.refused_) {
      (void)sqliteCause(db.handle(), 0, db.path(), sql);  // SQLite's words to the console
      throw Error("读取数据库 " + db.path() + " 失败：限定条件只能读取数据，不能附加其他数据库、写入或更改设置");
    }
    if (rc != SQLITE_OK) throw Error("读取数据库 " + db.path() + " 失败：" + sqliteCause(db.handle(), 0, db.path(), sql));
    if (tail != nullptr && !trimmed(tail).empty())
      throw Error("读取数据库 " + db.path() + " 失败：限定条件只能是一个条件表达式，不能含有多条语句");
  }

  void bind(int index, const std::string& text) {
    if (sqlite3_bind_text(get(), index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
      fail();
  }
  bool step() {
    const int rc = sqlite3_step(get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail();
  }
  sqlite3_stmt* get() const { return stmt_.get(); }

  [[noreturn]] void fail() const {
    throw Error("读取数据库 " + db_.path() + " 失败：" + sqliteCause(db_.handle(), 0, db_.path()));
  }

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
  };
  const SignalDatabase& db_;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

namespace {

class ColumnBuilder;

// Encodes the texts of a result's columns on other threads while the rows go on streaming in:
// launch() hands each column's texts held back so far over to a thread that encodes the columns
// side by side, after the batch before it is done. The reading thread alone calls it.
class TextEncoder {
 public:
  explicit TextEncoder(const std::vector<std::unique_ptr<ColumnBuilder>>& columns) : columns_(columns) {}
  ~TextEncoder() {
    if (thread_.joinable()) thread_.join();
  }
  TextEncoder(const TextEncoder&) = delete;
  TextEncoder& operator=(const TextEncoder&) = delete;

  void launch();
  // Waits until the batch under way is encoded; rethrows its failure.
  void wait() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  const std::vector<std::unique_ptr<ColumnBuilder>>& columns_;
  std::thread thread_;
  std::exception_ptr failure_;
};

// One result column built while the rows stream in, typed as the values come: whole numbers
// (decimal once a NULL or a decimal comes), decimals, texts with missing cells, or mixed cells.
// Texts are held back and encoded into the column's dictionary by a TextEncoder; the column waits
// for it before it touches its dictionary itself.
class ColumnBuilder {
 public:
  ColumnBuilder(bool asText, TextEncoder& encoder) : asText_(asText), encoder_(encoder) {}

  void add(sqlite3_stmt* stmt, int index) {
    const int type = sqlite3_column_type(stmt, index);
    if (type == SQLITE_NULL) return addMissing();
    if (asText_ || type == SQLITE_TEXT || type == SQLITE_BLOB) {
      const auto* bytes = reinterpret_cast<const char*>(
          type == SQLITE_BLOB ? sqlite3_column_blob(stmt, index) : sqlite3_column_text(stmt, index));
      const auto size = static_cast<size_t>(sqlite3_column_bytes(stmt, index));
      const std::string_view text(bytes == nullptr ? "" : bytes, size);
      return addText(text);
    }
    if (type == SQLITE_INTEGER) return addInt(sqlite3_column_int64(stmt, index));
    addFloat(sqlite3_column_double(stmt, index));
  }

  // The texts held back so far become the batch to encode (the encoder is idle).
  void handOver() {
    handed_.swap(pending_);
    handedBytes_.swap(pendingBytes_);
  }
  // Encodes the batch handed over into the dictionary (on the encoder's thread).
  void encodeHandedOver() {
    for (const Pending& piece : handed_) {
      if (piece.length == kMissingPiece) {
        texts_.appendMissing();
      } else {
        texts_.append(std::string_view(handedBytes_).substr(piece.begin, piece.length));
      }
    }
    handed_.clear();
    handedBytes_.clear();
  }

  // Once the encoder is done: the texts still held back go into the dictionary here.
  Column finish() {
    encodeRest();
    switch (mode_) {
      case Mode::Empty: return Column::missing(ColumnType::Float64, rows_);
      case Mode::Int:
        if (!anyMissing_) return Column::int64s(std::move(ints_));
        toFloat();
        return Column::float64s(std::move(floats_));
      case Mode::Float: return Column::float64s(std::move(floats_));
      case Mode::Text: return texts_.finish();
      case Mode::Cells: break;
    }
    return Column::objects(std::move(cells_));
  }

 private:
  enum class Mode { Empty, Int, Float, Text, Cells };

  void addMissing() {
    ++rows_;
    anyMissing_ = true;
    switch (mode_) {
      case Mode::Empty: return;
      case Mode::Int: ints_.push_back(0); missing_.push_back(1); return;
      case Mode::Float: floats_.push_back(kNaN); return;
      case Mode::Text: pending_.push_back({0, kMissingPiece}); return;
      case Mode::Cells: cells_.emplace_back(); return;
    }
  }
  void addInt(int64_t v) {
    if (mode_ == Mode::Empty) {
      mode_ = Mode::Int;
      ints_.assign(rows_, 0);
      missing_.assign(rows_, 1);
    }
    ++rows_;
    if (mode_ == Mode::Int) {
      ints_.push_back(v);
      missing_.push_back(0);
    } else if (mode_ == Mode::Float) {
      floats_.push_back(static_cast<double>(v));
    } else {
      toCells();
      cells_.push_back(Cell::integer(v));
    }
  }
  void addFloat(double v) {
    if (mode_ == Mode::Empty) {
      mode_ = Mode::Float;
      floats_.assign(rows_, kNaN);
    } else if (mode_ == Mode::Int) {
      toFloat();
    }
    ++rows_;
    if (mode_ == Mode::Float) {
      floats_.push_back(v);
    } else {
      toCells();
      cells_.push_back(std::isnan(v) ? Cell() : Cell::number(v));
    }
  }
  void addText(std::string_view text) {
    if (mode_ == Mode::Empty) {
      mode_ = Mode::Text;
      for (size_t i = 0; i < rows_; ++i) texts_.appendMissing();
    }
    ++rows_;
    if (mode_ == Mode::Text) {
      // Held back, to be encoded with the other columns' texts side by side (encodePending).
      pending_.push_back({pendingBytes_.size(), text.size()});
      pendingBytes_.append(text);
    } else {
      toCells();
      cells_.push_back(Cell::text(std::string(text)));
    }
  }
  void toFloat() {
    floats_.resize(ints_.size());
    for (size_t i = 0; i < ints_.size(); ++i) floats_[i] = missing_[i] ? kNaN : static_cast<double>(ints_[i]);
    ints_ = {};
    missing_ = {};
    mode_ = Mode::Float;
  }
  // The rows so far as cells (the row being added is not yet among them).
  void toCells() {
    if (mode_ == Mode::Cells) return;
    const size_t done = rows_ - 1;
    cells_.reserve(done + 1);
    if (mode_ == Mode::Int) {
      for (size_t i = 0; i < done; ++i) cells_.push_back(missing_[i] ? Cell() : Cell::integer(ints_[i]));
    } else if (mode_ == Mode::Float) {
      for (size_t i = 0; i < done; ++i) cells_.push_back(Cell::number(floats_[i]));
    } else if (mode_ == Mode::Text) {
      encoder_.wait();
      encodeRest();
      const Column column = texts_.finish();
      for (size_t i = 0; i < done; ++i) cells_.push_back(column.at(i));
    }
    ints_ = {};
    missing_ = {};
    floats_ = {};
    mode_ = Mode::Cells;
  }

  // The batch handed over and the texts held back since, in order (the encoder is idle).
  void encodeRest() {
    encodeHandedOver();
    handOver();
    encodeHandedOver();
  }

  bool asText_;
  TextEncoder& encoder_;
  Mode mode_ = Mode::Empty;
  size_t rows_ = 0;
  bool anyMissing_ = false;
  std::vector<int64_t> ints_;
  std::vector<uint8_t> missing_;
  std::vector<double> floats_;
  table::TextColumnBuilder texts_;
  // Text: the cells added since the last hand-over, and the batch handed over, as pieces of their
  // bytes.
  struct Pending {
    size_t begin, length;
  };
  static constexpr size_t kMissingPiece = SIZE_MAX;
  std::vector<Pending> pending_, handed_;
  std::string pendingBytes_, handedBytes_;
  std::vector<Cell> cells_;
};

void TextEncoder::launch() {
  wait();
  for (const auto& column : columns_) column->handOver();
  thread_ = std::thread([this] {
    try {
      platform::parallelTasks(columns_.size(), [this](size_t i) { columns_[i]->encodeHandedOver(); });
    } catch (...) {
      failure_ = std::current_exception();
    }
  });
}

// Rows whose texts are held back before the columns encode them side by side.
constexpr size_t kEncodeRows = 8192;

// Every row of the statement as a table, each value written straight into its column. `rowsRead`
// (optional) is told the rows read so far, every few thousand rows.
Table readAll(SignalStatement& statement, const std::vector<std::string>& textColumns,
              const std::function<void(size_t)>& rowsRead = {}) {
  sqlite3_stmt* stmt = statement.get();
  const int count = sqlite3_column_count(stmt);
  std::vector<std::string> names;
  std::vector<std::unique_ptr<ColumnBuilder>> builders;
  // Declared after the columns, so that it is done with them before they go.
  TextEncoder encoder(builders);
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    names.emplace_back(name == nullptr ? "" : name);
    bool asText = false;
    for (const std::string& t : textColumns) asText = asText || t == names.back();
    builders.push_back(std::make_unique<ColumnBuilder>(asText, encoder));
  }
  size_t rows = 0;
  while (statement.step()) {
    for (int i = 0; i < count; ++i) builders[i]->add(stmt, i);
    ++rows;
    if (rows % kEncodeRows == 0) encoder.launch();
    if (rows % 4096 == 0 && rowsRead) rowsRead(rows);
  }
  encoder.launch();
  encoder.wait();
  Table out(rows);
  for (int i = 0; i < count; ++i) out.append(names[i], builders[i]->finish());
  return out;
}

// Whether each row's object value contains `needle` literally; a missing value never does.
std::vector<uint8_t> containsText(const Column& column, const std::string& needle) {
  const size_t n = column.size();
  std::vector<uint8_t> out(n, 0);
  if (column.type() == ColumnType::Text) {
    const table::TextDictionary& dict = column.dictionary();
    std::vector<uint8_t> perCode(dict.size());
    for (uint32_t c = 0; c < dict.size(); ++c) perCode[c] = dict.at(c).find(needle) != std::string_view::npos;
    const auto codes = column.codes();
    for (size_t r = 0; r < n; ++r) out[r] = codes[r] != Column::kMissingCode && perCode[codes[r]];
    return out;
  }
  for (size_t r = 0; r < n; ++r) {
    if (column.isNa(r)) continue;
    const Cell cell = column.at(r);
    out[r] = (cell.isText() ? cell.asText() : table::textForm(cell)).find(needle) != std::string::npos;
  }
  return out;
}

// Sums of `values` per group (NaN skipped).
std::vector<double> groupSums(const GroupIndex& groups, const std::vector<double>& values) {
  std::vector<double> out(groups.groupCount, 0);
  for (size_t r = 0; r < values.size(); ++r)
    if (groups.groupOfRow[r] != GroupIndex::kNoGroup && !std::isnan(values[r])) out[groups.groupOfRow[r]] += values[r];
  return out;
}

// Whole numbers stay whole when the counts were whole and nothing is missing.
Column countColumn(std::vector<double> values, bool whole) {
  if (whole) {
    bool ok = true;
    for (double v : values) ok = ok && !std::isnan(v);
    if (ok) {
      std::vector<int64_t> ints(values.size());
      for (size_t i = 0; i < values.size(); ++i) ints[i] = static_cast<int64_t>(values[i]);
      return Column::int64s(std::move(ints));
    }
  }
  return Column::float64s(std::move(values));
}

class Stopwatch {
 public:
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

SignalDatabase::SignalDatabase(const std::string& path, bool mapped) : path_(path) {
  // The failure names the file; the caller says what failed ("打开数据库失败").
  db_ = openSqliteFile(platform::pathFromUtf8(path));
  sqlite3* opened = db_.handle();
  if (mapped) sqlite3_exec(opened, "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr);
  setSqliteAuthorizer(opened, readOnlyAuthorizer, &refused_);
}

Table TOOLS_ROR_from_DB_get_abcd(const Table& df, const std::string& name_char, const std::string& drug_col,
                                 const std::string& pt_col, const std::string& soc_col, const std::string& a_col) {
  const std::vector<uint8_t> target = containsText(df.column(drug_col), name_char);
  const bool whole = df.column(a_col).type() == ColumnType::Int64;
  const std::vector<double> a = signals::numbers(df, a_col);
  const GroupIndex objects = table::groupRows(df, {drug_col});
  const GroupIndex events = table::groupRows(df, {pt_col, soc_col});
  const std::vector<double> objectSums = groupSums(objects, a);
  const std::vector<double> eventSums = groupSums(events, a);
  double total = 0;
  for (double v : a)
    if (!std::isnan(v)) total += v;

  std::vector<uint32_t> rows;
  for (uint32_t r = 0; r < target.size(); ++r)
    if (target[r]) rows.push_back(r);
  const size_t n = rows.size();
  std::vector<double> b(n), c(n), d(n), aTotal(n), groupTotal(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t r = rows[i];
    const uint32_t o = objects.groupOfRow[r], e = events.groupOfRow[r];
    aTotal[i] = o == GroupIndex::kNoGroup ? kNaN : objectSums[o];
    groupTotal[i] = e == GroupIndex::kNoGroup ? kNaN : eventSums[e];
    b[i] = aTotal[i] - a[r];
    c[i] = groupTotal[i] - a[r];
    if (c[i] < 0) c[i] = 0;
    d[i] = total - (a[r] + b[i] + c[i]);
  }
  Table out = df.take(rows);
  out.resetRowLabels();
  out.assign("b", countColumn(std::move(b), whole));
  out.assign("c", countColumn(std::move(c), whole));
  out.assign("d", countColumn(std::move(d), whole));
  out.assign(a_col + "_total", countColumn(std::move(aTotal), whole));
  out.assign(a_col + "_group_total", countColumn(std::move(groupTotal), whole));
  return out;
}

DatabaseSignals TOOLS_ROR_from_DB(const SignalDatabase& conn, const std::string& name_field,
                                  const std::string& pt_field, const std::string& soc_field, const std::string& pid,
                                  const std::string& name_char, const SignalSelection& result_mode,
                                  const std::string& display_mode, const std::string& /*count_mode*/,
                                  const std::string& additional_where_clause, const std::string& abcd_value,
                                  std::ostream* console, const SignalProgress& progress) {
  std::ostream& out = console != nullptr ? *console : std::cout;
  const auto step = [&out, &progress](double share, const std::string& line) {
    out << line << "\n";
    if (progress) progress(share, line);
  };
  if (!abcd_value.empty()) throw Error("数据库信号检测：不支持非空的 abcd_value");
  const std::string condition = trimmed(additional_where_clause);
  // The closing parenthesis on its own line, so a trailing "--" comment in the condition ends there.
  const std::string where = condition.empty() ? std::string() : " AND (" + additional_where_clause + "\n)";

  out << "instr(" << name_field << ", '" << name_char << "') > 0"
      << (condition.empty() ? std::string() : " AND (" + additional_where_clause + ")") << "\n";
  // The source rows are most of the work: their share moves with the rows read, against the span of
  // the table's rowids.
  constexpr double kSourceShare = 0.6, kCountShare = 0.9;
  const std::string sourceStep = "正在读取目标对象的数据作为溯源。";
  step(0, sourceStep);
  const Stopwatch clock;
  double span = 0;
  if (progress) {
    try {
      SignalStatement rowids(conn, "SELECT max(rowid) - min(rowid) + 1 FROM " + quoteIdentifier(kTable));
      if (rowids.step()) span = sqlite3_column_double(rowids.get(), 0);
    } catch (const Error&) {
      // No rowids (a view): the share waits for the next step; the source query says what is wrong.
    }
  }
  SignalStatement sourceQuery(
      conn, "SELECT * FROM " + quoteIdentifier(kTable) + " WHERE instr(" + quoteIdentifier(name_field) + ", ?1) > 0" + where);
  sourceQuery.bind(1, name_char);
  Table source = readAll(sourceQuery, {pid, "报告编码", "报告表编码"}, [&](size_t rows) {
    if (progress && span > 0) progress(kSourceShare * std::min(1.0, static_cast<double>(rows) / span), sourceStep);
  });
  out << clock.seconds() << "\n";

  step(kSourceShare, "正在读取数据库计算所有品种的a值...。");
  out << (condition.empty() ? std::string("限定条件：无。") : "限定条件：" + additional_where_clause) << "\n";
  const std::string keys = quoteIdentifier(name_field) + ", " + quoteIdentifier(soc_field) + ", " + quoteIdentifier(pt_field);
  SignalStatement countQuery(
      conn, "SELECT " + keys + ", COUNT(DISTINCT " + quoteIdentifier(pid) + ") AS a FROM " + quoteIdentifier(kTable) +
                (condition.empty() ? std::string() : " WHERE (" + additional_where_clause + "\n)") + " GROUP BY " + keys);
  const Table eventCounts = readAll(countQuery, {});
  out << clock.seconds() << "\n";

  step(kCountShare, "正在计算abcd值...");
  Table counts = TOOLS_ROR_from_DB_get_abcd(eventCounts, name_char, name_field, pt_field, soc_field, "a");
  out << clock.seconds() << "\n";
  counts = fillMissingWithZero(counts, counts.names());

  step(0.95, "正在计算ROR值...");
  const Table measures = TOOLS_ROR_STAT_0(counts);
  out << clock.seconds() << "\n";

  Table result = result_mode.everyPair ? signals::selectAllPairs(measures)
                                       : signals::selectSignals(measures, result_mode.criteria, true);
  signals::addGroupedTag(result, {name_field, pt_field, soc_field});
  if (display_mode == signals::kComparisonMode)
    result = signals::comparisonTable(result, {soc_field, pt_field}, name_field);
  if (progress) progress(1, "正在计算ROR值...");
  return {std::move(result), std::move(source)};
}

}  // namespace veltora::workbench
