// The query builder's clause: turning a column and a condition text into one SQL condition, merging
// it into the clause text, handing the clause back to a caller, and running it over the table.
//
// Two variants: the current builder and the earlier, plainer dialog. They share the five condition
// forms (comparison, date range, table column df['列'], alternatives a|b, substring) and differ in
// how a form is recognised, in parentheses and in how the clause grows (see buildCondition and
// mergeCondition).
//
// Written conditions: the column is a double-quoted identifier; values are SQL string literals
// (single quotes doubled), because the clause is text the user reads, edits and hands on. A number
// of the comparison form is written CAST(n AS NUMERIC), so a column stored as text (every column of
// an imported file) compares as numbers. A date range compares the first ten characters of the
// cell, so a "YYYY-MM-DD HH:MM:SS" cell of the last day is inside. Values taken from the table for
// df['列'] are matched literally: %, _ and \ are escaped under ESCAPE '\'.
//
// Pure functions, except runClause (reads the database). Engine only; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "workbench/database/connection.h"

namespace veltora::workbench::database {

enum class BuilderVariant { Current, Earlier };

// The outcome of one add: a condition, or a refusal shown in a box (title, text), or nothing at all
// (the earlier dialog ignores empty input). `consoleLine` is a warning printed either way.
struct ConditionOutcome {
  enum class Kind { Condition, Warning, Error, Ignored } kind = Kind::Ignored;
  std::string condition;  // Kind::Condition
  std::string title;      // Warning, Error
  std::string text;
  std::string consoleLine;  // the note on more than 900 values, or empty
};

// One condition on `column` from the condition `text` (both as typed, untrimmed); `df` is the
// builder's table or null.
ConditionOutcome buildCondition(BuilderVariant variant, const std::string& column, const std::string& text,
                                const table::Table* df);

// The clause text after adding `condition` to `clause`. Current: "WHERE " + the conditions joined by
// " AND " (a leading WHERE in any case is rewritten in capitals; a text not starting with it is
// replaced). Earlier: each condition in parentheses appended with " AND (" (or "WHERE (" to a blank
// text); the text already there is never rewritten.
std::string mergeCondition(BuilderVariant variant, const std::string& clause, const std::string& condition);

// What the caller's condition field receives: the clause trimmed, without a leading WHERE (any
// letter case), trimmed again. A WHERE elsewhere stays.
std::string handBack(const std::string& clause);

// Blanks, tabs and line breaks removed at both ends.
std::string trimBlank(const std::string& text);

// The name of the table a builder works on: the first in name order, SQLite's own tables left
// out. SqliteError with SQLite's cause for a file that is no database; SqliteError
// "数据库 <file> 中没有表" when there is no table.
std::string builderTable(const SignalDatabase& db);

// Runs the clause over `tableName`. Current: refuses (nullopt) a clause that, trimmed, is empty or
// does not begin with WHERE in any letter case; runs "SELECT * FROM <table> <trimmed clause>".
// Earlier: runs the clause text unchanged. One statement, read only (the connection's guard);
// SqliteError with SQLite's text on failure.
std::optional<table::Table> runClause(BuilderVariant variant, const SignalDatabase& db, const std::string& tableName,
                                      const std::string& clause);

// The help text of the builder window and the usage text the earlier dialog prints.
extern const char* const kBuilderHelpText;
std::string earlierUsageText();

}  // namespace veltora::workbench::database
