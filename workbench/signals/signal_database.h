// Disproportionality signal tables from a SQLite report database whose reports lie in the table
// `table1`: the distinct reports of every (object, SOC, PT) are counted inside the database in one
// grouped query; the 2x2 counts of the target objects are derived from those group counts; only
// the target objects' own rows are read in full, as the drill-down source.
//
// The database is opened read-only and every statement runs under an authorizer that allows reading
// only (no ATTACH, no writes, no PRAGMA, no extension loading). Table and column names are quoted,
// the object text is a bound value, and the user's extra condition is their own SQL, one expression
// on that connection. Engine only: the caller shows the result (display mode value 1) with the
// returned source rows as its drill-down source. Runs on the caller's thread; failures throw
// veltora::Error.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"
#include "workbench/sqlite/connection.h"

struct sqlite3;

namespace veltora::workbench {

class SignalStatement;

// A read-only connection to a SQLite file (workbench/sqlite/connection.h: never created, a change
// cut off before undone first); statements on it may only read.
class SignalDatabase {
 public:
  // Throws Error naming the file when it cannot be opened. With `mapped`, whole-table scans read
  // the file through a mapping rather than one read call per page; without, through SQLite's page
  // cache alone (a tool that keeps the database open for long: a mapping keeps every page it read
  // resident as long as the connection lives).
  explicit SignalDatabase(const std::string& path, bool mapped = true);
  SignalDatabase(const SignalDatabase&) = delete;
  SignalDatabase& operator=(const SignalDatabase&) = delete;

  const std::string& path() const { return path_; }
  sqlite3* handle() const { return db_.handle(); }

 private:
  friend class SignalStatement;
  std::string path_;
  SqliteConnection db_;  // closed with the object, whatever failed before
  mutable bool refused_ = false;  // set when the read-only guard refused part of a statement
};

// The criteria of a database signal table: the listed names ("ROR", "PRR", "BCPNN", "MGPS"; others
// skipped), or every pair ("全部").
struct SignalSelection {
  bool everyPair = false;
  std::vector<std::string> criteria;
  static SignalSelection all() { return {true, {}}; }
  static SignalSelection of(std::vector<std::string> names) { return {false, std::move(names)}; }
};

struct DatabaseSignals {
  table::Table table;   // the signal table or the comparison table
  table::Table source;  // every column of the target objects' rows, the drill-down source
};

// The signal table of the objects whose `name_field` value contains `name_char` (a case-sensitive
// literal substring; the empty text selects every row that has an object value), counted over all
// objects of `table1` under `additional_where_clause` (blank: no condition). Columns: name, SOC, PT,
// a, b, c, d, a_total, a_group_total, the 28 measures, Any_signal, 信号判断标准, 报表类型
// ({'grouped':[name, PT, SOC]}). `display_mode` "对比表" gives the comparison table (rows SOC, PT;
// one column per object for each value). `count_mode` is accepted and not used: reports are
// always distinct values of `pid`. Only an empty `abcd_value` is supported (Error otherwise).
// Progress lines go to `console` (standard output when null); `progress` (optional) gets the share
// of the work done (0 to 1) with the step under way, in the words of the progress lines, at each
// line and now and then while the source rows are read.
// The source rows and the target pairs are chosen by the one literal rule: a name with brackets, a
// dot, "%" or "_" matches itself, and the drill-down source holds exactly the table's objects (no
// LIKE wildcards or case folding for the one, no regular expression for the other).
using SignalProgress = std::function<void(double share, const std::string& step)>;
DatabaseSignals TOOLS_ROR_from_DB(const SignalDatabase& conn, const std::string& name_field,
                                  const std::string& pt_field, const std::string& soc_field,
                                  const std::string& pid, const std::string& name_char,
                                  const SignalSelection& result_mode, const std::string& display_mode = "详细表",
                                  const std::string& count_mode = "count",
                                  const std::string& additional_where_clause = "",
                                  const std::string& abcd_value = "", std::ostream* console = nullptr,
                                  const SignalProgress& progress = {});

// The 2x2 count table of the target rows of an event-count table `df` (one row per object, PT and
// SOC with the count `a_col`): the rows whose object value contains `name_char` literally, with
// b, c, d, `<a_col>_total` (the object's sum) and `<a_col>_group_total` (the PT and SOC's sum)
// appended: b = total of the object − a, c = total of the event − a (negative → 0), d = grand total
// − (a + b + c). A row with a missing PT or SOC has no event total: its c, d and event total are
// missing. `df` is not changed.
table::Table TOOLS_ROR_from_DB_get_abcd(const table::Table& df, const std::string& name_char,
                                        const std::string& drug_col = "drugname", const std::string& pt_col = "pt",
                                        const std::string& soc_col = "soc_name", const std::string& a_col = "a");

}  // namespace veltora::workbench
