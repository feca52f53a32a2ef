/*
 * Turns a column and a typed text into one SQL condition, grows a WHERE clause from such
 * conditions and runs the clause over a table. buildCondition tries the forms in a fixed order: a
 * helper that does not recognise the text returns nullopt and the next one is asked, while an
 * error outcome ends the search. The clause text is what passes from mergeCondition to runClause
 * or handBack; nothing else is kept between calls. Column names enter the SQL through quoteDouble
 * and values through sqlLiteral, except the digits of a comparison, which are checked one by one.
 * When SQLite rejects the finished statement, runClause prepares a second one to learn whether an
 * unknown column was the cause.
 */
#include "workbench/database/query_builder.h"

#include <sqlite3.h>

#include <cctype>
#include <string_view>
#include <unordered_set>

#include "core/text/excerpt.h"

namespace veltora::workbench::database {

namespace {

using table::Table;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// ASCII digits alone, whatever the locale: the digits that comparison accepts are copied into the
// SQL without quotes.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The code points of a UTF-8 text as byte offsets (plus the end).
std::vector<size_t> charStarts(std::string_view text) {
  std::vector<size_t> out;
  // A UTF-8 continuation byte has the form 10xxxxxx, so each other byte starts a character. "a中"
  // (1 + 3 bytes) gives {0, 1, 4}, the 4 being the end.
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out.push_back(i);
  out.push_back(text.size());
  return out;
}

// Characters [from, to) of `text` (clamped), as Python slices a str.
std::string slice(std::string_view text, size_t from, size_t to) {
  const std::vector<size_t> starts = charStarts(text);
  const size_t count = starts.size() - 1;
  // Clamping makes a short text yield a short or empty slice instead of an exception: characters
  // [4, 6) of "202" become [3, 3), the empty string. SIZE_MAX as `to` means up to the end.
  from = std::min(from, count);
  to = std::max(from, std::min(to, count));
  return std::string(text.substr(starts[from], starts[to] - starts[from]));
}

// Empty pieces are kept, so the result has one piece more than there are separators: "a||b" gives
// "a", "", "b", and an empty text gives one empty piece.
std::vector<std::string> splitAt(std::string_view text, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// A % or _ inside `value` keeps its wildcard meaning here, so a user can type patterns;
// literalLikeTest is the variant for values that must match as they stand.
std::string likeTest(const std::string& column, std::string_view value) {
  return column + " LIKE " + sqlLiteral("%" + std::string(value) + "%");
}

// A LIKE test that matches `value` literally as a substring.
std::string literalLikeTest(const std::string& column, std::string_view value) {
  std::string escaped;
  bool special = false;
  for (char c : value) {
    // The backslash needs escaping as well, since under ESCAPE it would otherwise swallow the
    // character after it. "5%" becomes LIKE '%5\%%' ESCAPE '\'. The outer % signs are added
    // afterwards by likeTest and stay wildcards.
    if (c == '%' || c == '_' || c == '\\') {
      escaped += '\\';
      special = true;
    }
    escaped += c;
  }
  return likeTest(column, escaped) + (special ? " ESCAPE '\\'" : "");
}

std::string joinOr(const std::vector<std::string>& tests) {
  std::string out;
  for (const std::string& test : tests) out += (out.empty() ? "" : " OR ") + test;
  return out;
}

ConditionOutcome refusal(ConditionOutcome::Kind kind, std::string title, std::string text) {
  ConditionOutcome out;
  out.kind = kind;
  out.title = std::move(title);
  out.text = std::move(text);
  return out;
}

ConditionOutcome condition(std::string text) {
  ConditionOutcome out;
  out.kind = ConditionOutcome::Kind::Condition;
  out.condition = std::move(text);
  return out;
}

ConditionOutcome error(std::string text) { return refusal(ConditionOutcome::Kind::Error, "Error", std::move(text)); }

// The comparison form at the start of the text: nullopt when the text is not one.
std::optional<ConditionOutcome> comparison(const std::string& column, const std::string& text) {
  // nullopt sends the text on to the other forms, so a text with an operator but no number, such
  // as ">abc", ends as a substring search rather than an error.
  if (text.empty() || std::string_view("<>!=").find(text[0]) == std::string_view::npos) return std::nullopt;
  // The operator with its optional "=", or the bare character when only that is followed by digits.
  for (size_t length : {size_t{2}, size_t{1}}) {
    // The two-character operator goes first: ">=30" is read as ">=" with the digits "30". For ">
    // 10" the second character is no "=", so the pass with length 1 finds ">" and skips the blank.
    if (length == 2 && (text.size() < 2 || text[1] != '=')) continue;
    size_t pos = length;
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    const size_t digits = pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    if (pos == digits) continue;
    const std::string op = text.substr(0, length);
    std::string sqlOp;
    // The other operators that can arrive here with digits behind them are "==" and a lone "!";
    // they are refused instead of being searched for as text.
    if (op == "=" || op == ">" || op == "<" || op == ">=" || op == "<=") sqlOp = op;
    else if (op == "!=") sqlOp = "<>";
    else return error("比较符号无效，请使用 >、<、>=、<=、!= 或 =。");
    return condition(column + " " + sqlOp + " CAST(" + text.substr(digits, pos - digits) + " AS NUMERIC)");
  }
  return std::nullopt;
}

std::optional<ConditionOutcome> dateRange(const std::string& column, const std::string& text) {
  // The size test comes before the subtraction below, which would wrap round for fewer than six
  // characters. "time()" has exactly six, yields one empty piece and gets the format error.
  if (text.rfind("time(", 0) != 0 || text.size() < 6 || text.back() != ')') return std::nullopt;
  // Exactly one "-" may stand between the dates, as each date is written without separators.
  // "2024-01-01-2024-01-31" would split into six pieces and is refused.
  const std::vector<std::string> pieces = splitAt(std::string_view(text).substr(5, text.size() - 6), '-');
  if (pieces.size() != 2) return error("日期范围的格式无效，请写成 'time(YYYYMMDD-YYYYMMDD)'。");
  auto date = [](const std::string& piece) {
    return slice(piece, 0, 4) + "-" + slice(piece, 4, 6) + "-" + slice(piece, 6, SIZE_MAX);
  };
  // Year, month and day in this order make text comparison agree with date order.
  // time(20240101-20240131) becomes BETWEEN '2024-01-01' AND '2024-01-31', both ends included.
  return condition("substr(" + column + ", 1, 10) BETWEEN " + sqlLiteral(date(pieces[0])) + " AND " +
                   sqlLiteral(date(pieces[1])));
}

// The name of a df['…'] text, or nullopt when the text is no table-column form.
std::optional<std::string> tableColumnName(BuilderVariant variant, const std::string& text) {
  if (text.rfind("df['", 0) != 0) return std::nullopt;
  // The earlier form takes everything between the first four and the last two characters, so
  // df['a'b'] names the column a'b. In "df[']" the prefix and the ending share one quote; the
  // length test below keeps size - 6 from wrapping round for these five characters.
  if (variant == BuilderVariant::Earlier) {
    if (text.size() < 5 || text.compare(text.size() - 2, 2, "']") != 0) return std::nullopt;
    return text.size() >= 6 ? text.substr(4, text.size() - 6) : std::string();
  }
  // The current form ends the name at the first quote, which must be followed directly by "]", and
  // wants at least one character before it. df['a'b'] is therefore no column form and goes on to
  // the LIKE search.
  const size_t close = text.find('\'', 4);
  if (close == std::string::npos || close == 4 || close + 1 >= text.size() || text[close + 1] != ']')
    return std::nullopt;
  return text.substr(4, close - 4);
}

ConditionOutcome tableColumn(BuilderVariant variant, const std::string& column, const std::string& name,
                             const Table* df) {
  if (df == nullptr) return error("未提供 DataFrame。");
  if (!df->has(name)) return error("列名 '" + name + "' 不存在于 DataFrame 中。");
  const table::Column& values = df->column(name);
  std::vector<std::string> distinct;
  std::unordered_set<std::string> seen;
  // Collects the distinct texts in order of first appearance, which keeps the generated SQL the
  // same from run to run; missing cells are left out. The set keeps its own copy, so the text can
  // then be moved into the list.
  for (size_t row = 0; row < values.size(); ++row) {
    if (values.isNa(row)) continue;
    std::string text = values.text(row);
    if (seen.insert(text).second) distinct.push_back(std::move(text));
  }
  if (distinct.empty()) return error("列 '" + name + "' 中没有有效数据。");
  // Each OR adds a level to SQLite's expression tree, whose depth is limited to 1000 by default;
  // an IN list does not deepen it that way. The meaning changes with the form: 900 values are
  // searched for as substrings, 901 are compared as whole values.
  if (distinct.size() > 900) {
    std::string list;
    for (const std::string& value : distinct) list += (list.empty() ? "" : ", ") + sqlLiteral(value);
    ConditionOutcome out = condition(column + " IN (" + list + ")");
    out.consoleLine = "警告：列 '" + name + "' 中有 " + std::to_string(distinct.size()) + " 个唯一值，可能会导致性能问题。";
    return out;
  }
  std::vector<std::string> tests;
  for (const std::string& value : distinct) tests.push_back(literalLikeTest(column, value));
  // AND binds tighter than OR, so the alternatives need parentheses before they are joined to
  // other conditions. For the earlier variant mergeCondition adds them, for the current one they
  // must come from here.
  return condition(variant == BuilderVariant::Current ? "(" + joinOr(tests) + ")" : joinOr(tests));
}

}  // namespace

std::string trimBlank(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  // An all-blank text leaves begin == end and gives an empty string. Cutting by bytes cannot split
  // a UTF-8 character, because the blanks tested are ASCII and no byte of a multi-byte character
  // is.
  return text.substr(begin, end - begin);
}

ConditionOutcome buildCondition(BuilderVariant variant, const std::string& columnText, const std::string& text,
                                const Table* df) {
  const bool current = variant == BuilderVariant::Current;
  if (columnText.empty())
    return current ? refusal(ConditionOutcome::Kind::Warning, "警告", "请先选择列名") : ConditionOutcome{};
  if (text.empty())
    return current ? refusal(ConditionOutcome::Kind::Warning, "警告", "请输入查询条件") : ConditionOutcome{};
  const std::string column = quoteDouble(columnText);
  // The order matters: the specific forms come before the split at "|", so that a column name
  // containing "|" in df['a|b'] stays whole. The LIKE search at the end accepts whatever is left,
  // hence a non-empty text always gets an outcome.
  if (auto out = comparison(column, text)) return *out;
  if (auto out = dateRange(column, text)) return *out;
  if (auto name = tableColumnName(variant, text)) return tableColumn(variant, column, *name, df);
  // The earlier variant always takes this branch; without a "|" the split returns one piece and
  // the result is a single LIKE test.
  if (!current || text.find('|') != std::string::npos) {
    std::vector<std::string> tests;
    for (const std::string& piece : splitAt(text, '|')) tests.push_back(likeTest(column, piece));
    return condition(current ? "(" + joinOr(tests) + ")" : joinOr(tests));
  }
  return condition(likeTest(column, text));
}

namespace {

// Compares the first five bytes alone. The cast to unsigned char is required, since toupper is
// undefined for the negative values that bytes of Chinese text can have as plain char.
bool startsWithWhere(std::string_view text) {
  if (text.size() < 5) return false;
  for (size_t i = 0; i < 5; ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != "WHERE"[i]) return false;
  return true;
}

}  // namespace

std::string mergeCondition(BuilderVariant variant, const std::string& clause, const std::string& conditionText) {
  const std::string trimmed = trimBlank(clause);
  if (variant == BuilderVariant::Earlier)
    return clause + (trimmed.empty() ? "WHERE (" : " AND (") + conditionText + ")";
  if (startsWithWhere(trimmed)) {
    // With c = 3 added, "where a = 1" becomes "WHERE a = 1 AND c = 3". A bare "WHERE" has no rest
    // and falls through to the last return, which avoids a clause starting with "WHERE AND".
    const std::string rest = trimBlank(trimmed.substr(5));
    if (!rest.empty()) return "WHERE " + rest + " AND " + conditionText;
  }
  return "WHERE " + conditionText;
}

std::string handBack(const std::string& clause) {
  const std::string trimmed = trimBlank(clause);
  // The keyword alone, not the start of a longer word ("WHEREVER").
  if (startsWithWhere(trimmed) && (trimmed.size() == 5 || isBlank(trimmed[5]) || trimmed[5] == '('))
    return trimBlank(trimmed.substr(5));
  return trimmed;
}

std::string builderTable(const SignalDatabase& db) {
  std::optional<std::string> name = firstTableByName(db.handle());
  if (!name) throw SqliteError::refusal("数据库 " + db.path() + " 中没有表");
  return *name;
}

namespace {

// The name written at byte `at` of `sql`: a bare word, or a name in "", [], `` (unquoted).
std::optional<std::pair<std::string, size_t>> nameAt(const std::string& sql, size_t at) {
  if (at >= sql.size()) return std::nullopt;
  const char open = sql[at];
  // Zero marks a bare word. The opening bracket closes with a different character; the two quote
  // signs close with themselves, and only they can be doubled inside a name.
  const char close = open == '"' ? '"' : open == '[' ? ']' : open == '`' ? '`' : 0;
  if (close != 0) {
    std::string name;
    for (size_t k = at + 1; k < sql.size(); ++k) {
      if (sql[k] != close) {
        name += sql[k];
      } else if (close != ']' && k + 1 < sql.size() && sql[k + 1] == close) {
        name += sql[++k];  // a doubled quote stands for one
      } else {
        // The length counts the bytes as written, quotes included, so the caller can cut the name
        // out of the statement: "a""b" gives the name a"b and length 6.
        return std::pair{name, k + 1 - at};
      }
    }
    return std::nullopt;
  }
  size_t end = at;
  // Bytes from 0x80 up belong to a bare name, as they do for SQLite, so a Chinese column name is
  // read whole.
  while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_' ||
                              static_cast<unsigned char>(sql[end]) >= 0x80)) {
    ++end;
  }
  if (end == at) return std::nullopt;
  return std::pair{sql.substr(at, end - at), end - at};
}

// The column name of the user's statement `sql` that SQLite, failing at byte `offset`, found no
// column for: the name written there, when the statement with a column of the table in its place
// no longer fails there. nullopt for any other fault (a syntax error, an unknown function, …).
std::optional<std::string> unknownColumn(sqlite3* db, const std::string& tableName, const std::string& sql, int offset) {
  // SQLite reports -1 when an error has no position in the statement.
  if (offset < 0) return std::nullopt;
  const auto written = nameAt(sql, static_cast<size_t>(offset));
  const std::vector<std::string> columns = tableColumns(db, tableName);
  if (!written || columns.empty()) return std::nullopt;
  // Everything before `offset` stays byte for byte the same, so the two error positions can be
  // compared. For WHERE foo = 1 on a table whose first column is id, the probe reads WHERE "id" =
  // 1.
  const std::string mended = sql.substr(0, static_cast<size_t>(offset)) + quoteDouble(columns.front()) +
                             sql.substr(static_cast<size_t>(offset) + written->second);
  sqlite3_stmt* probe = nullptr;
  const int rc = sqlite3_prepare_v2(db, mended.c_str(), static_cast<int>(mended.size()), &probe, nullptr);
  // Read before the next call on the connection, because SQLite keeps the error of the latest
  // call. The probe is prepared but not stepped, so it reads no rows.
  const int mendedOffset = rc == SQLITE_OK ? -1 : sqlite3_error_offset(db);
  sqlite3_finalize(probe);
  // A fault at the same place, though a real column now stands there, was not caused by the name.
  // Success, or a fault elsewhere, means the name was the obstacle.
  if (rc != SQLITE_OK && mendedOffset == offset) return std::nullopt;
  return written->first;
}

}  // namespace

std::optional<Table> runClause(BuilderVariant variant, const SignalDatabase& db, const std::string& tableName,
                               const std::string& clause) {
  std::string sql = "SELECT * FROM " + quoteDouble(tableName) + " ";
  if (variant == BuilderVariant::Current) {
    const std::string trimmed = trimBlank(clause);
    // nullopt lets the caller tell a clause that is not ready from a failed query, which throws.
    // The earlier variant has no such check: a blank clause selects the whole table.
    if (trimmed.empty() || !startsWithWhere(trimmed)) return std::nullopt;
    sql += trimmed;
  } else {
    sql += clause;
  }
  // Declared outside the try block so that the prepared statement outlives it. Only preparing is
  // covered by the handler; what readResult throws goes to the caller as it is.
  std::optional<Statement> statement;
  try {
    statement.emplace(db.handle(), sql);
  } catch (const SqliteError&) {
    // A column the table does not have is named as the user wrote it.
    const int offset = sqlite3_error_offset(db.handle());
    // `offset` has to be taken before this call, because the probe inside replaces the
    // connection's last error.
    if (const auto name = unknownColumn(db.handle(), tableName, sql, offset)) {
      throw SqliteError::refusal("列“" + text::boundedExcerpt(*name) + "”不存在");
    }
    // Passes on the exception caught above, not one from the probing, so SQLite's first message
    // reaches the user.
    throw;
  }
  return readResult(*statement);
}

const char* const kBuilderHelpText =
    "SQL查询工具使用方法：\n"
    "1. 选择列名和输入查询条件。\n"
    "2. 支持的查询条件格式（在值列输入）：\n"
    "   - 数值比较：>10, <20, >=30, <=40, !=50, =60 \n"
    "   - 日期范围：time(YYYYMMDD-YYYYMMDD)\n"
    "   - DataFrame列匹配：df['列名']  (利用目前载入的表单数据上的列，数据库中选择列包含表单特定列的所有数据)\n"
    "   - 模糊匹配：value1|value2|value3（使用|分隔多个值，表示OR关系）\n"
    "3. 点击\"添加条件\"将条件添加到查询语句中（多个条件自动用AND连接）。\n"
    "4. 点击\"执行\"按钮运行查询并显示结果。\n"
    "5. 点击\"返回\"按钮将查询语句返回到主程序。\n";

std::string earlierUsageText() {
  // Parentheses matter here: with braces the string would be built from the two characters of code
  // 85 and '*'.
  const std::string stars(85, '*');
  return "\n    " + stars +
         "\n"
         "    SQL查询工具使用方法：\n"
         "    1. 选择列名和输入查询条件。\n"
         "    2. 支持的查询条件格式（在值列输入）：\n"
         "       - 数值比较：>10, <20, >=30, <=40, !=50, =60 \n"
         "       - 日期范围：time(YYYYMMDD-YYYYMMDD)\n"
         "       - DataFrame列匹配：df['列名']  (利用目前载入的表单数据上的列，数据库中选择列包含表单特定列的所有数据)\n"
         "       - 模糊匹配：value1|value2|value3\n"
         "    3. 点击“添加条件”将条件添加到查询语句中。\n"
         "    4. 点击“执行”按钮运行查询并显示结果。\n"
         "    5. 点击“返回”按钮将查询语句返回到主程序。\n"
         "    " +
         stars + "\n    ";
}

}  // namespace veltora::workbench::database
