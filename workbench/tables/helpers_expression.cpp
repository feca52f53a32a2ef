/*
 * Evaluates expressions over a table to filter its rows, to set a column where a condition holds,
 * or to compute a column from two others. The parser's tree goes to Evaluator, which works
 * bottom-up and turns each node into a Values: one cell standing for every row, or one cell per
 * row. The cell-level rules sit in arithmetic, compare and truthOf, which throw Error on kinds
 * they cannot combine. The public functions wrap such errors in their own prefix. They finish
 * computing all new cells before they touch the caller's table, which is why a failed evaluation
 * leaves it as it was.
 */
#include "workbench/tables/helpers_expression.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/numbers.h"
#include "core/table/dates.h"
#include "core/text/excerpt.h"
#include "core/text/expression.h"
#include "core/text/unicode.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;
using text::ExprNode;

namespace {

// The value of an expression: one cell counting for every row, or one cell per row.
struct Values {
  // When true, cells must hold exactly one entry, because at() reads cells[0] whatever the row. A
  // freshly built Values is scalar but empty, so at() may be called only after a cell has been
  // added.
  bool scalar = true;
  std::vector<Cell> cells;
  const Cell& at(size_t row) const { return scalar ? cells[0] : cells[row]; }
};

// Used for the wording of error messages only. Int and Float share one name because the user sees
// both simply as numbers.
const char* kindName(const Cell& cell) {
  switch (cell.kind()) {
    case Cell::Kind::Bool: return "真假值";
    case Cell::Kind::Int:
    case Cell::Kind::Float: return "数字";
    case Cell::Kind::DateTime: return "日期";
    case Cell::Kind::Text: return "文本";
    case Cell::Kind::List: return "列表";
    case Cell::Kind::Map: return "字典";
    default: return "空值";
  }
}

[[noreturn]] void notApplicable(const std::string& op, const Cell& x, const Cell& y) {
  throw Error(std::string("运算符 '") + op + "' 不能用于" + kindName(x) + "和" + kindName(y));
}

// Truth values take part in arithmetic and comparison as 0 and 1, so numeric and integral both let
// Bool through and integerOf does the conversion.
bool numeric(const Cell& c) { return c.isNumber() || c.kind() == Cell::Kind::Bool; }
bool integral(const Cell& c) { return c.kind() == Cell::Kind::Int || c.kind() == Cell::Kind::Bool; }
// Expects a cell for which integral() holds. Any other kind would reach asInt().
int64_t integerOf(const Cell& c) { return c.kind() == Cell::Kind::Bool ? (c.asBool() ? 1 : 0) : c.asInt(); }

double divide(double x, double y) {
  // Zero divisors are settled here instead of by the floating-point division, so the sign of the
  // result comes from x alone: 1 / -0.0 gives +infinity. 0/0 and NaN/0 give NaN.
  if (y == 0) {
    if (std::isnan(x) || x == 0) return kNaN;
    return x > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  }
  return x / y;
}

double floorDivide(double x, double y) {
  // A zero divisor gives the same result as ordinary division, so x // 0 is ±infinity or NaN.
  if (y == 0) return divide(x, y);
  double mod = std::fmod(x, y);
  double div = (x - mod) / y;
  // fmod takes the sign of x, so the quotient so far is truncated towards zero. When remainder and
  // divisor differ in sign, one step down turns that into a floor: for -7 // 2, mod is -1, div is
  // -3 and the result is -4.
  if (mod != 0 && ((y < 0) != (mod < 0))) div -= 1.0;
  // Keeps the sign the true quotient would have when the result is zero.
  if (div == 0) return std::copysign(0.0, x / y);
  // In exact arithmetic div is already whole, but rounding can leave it just beside the integer.
  // Taking the nearest one turns 2.9999999 into 3, where a bare floor would give 2.
  const double floored = std::floor(div);
  return div - floored > 0.5 ? floored + 1.0 : floored;
}

double remainder(double x, double y) {
  if (y == 0) return kNaN;
  double mod = std::fmod(x, y);
  // Moves the remainder to the sign of the divisor, to agree with floorDivide: -7 % 2 has fmod -1
  // and becomes 1, and -4 * 2 + 1 is -7 again.
  if (mod != 0 && ((y < 0) != (mod < 0))) mod += y;
  if (mod == 0) mod = std::copysign(0.0, y);
  return mod;
}

std::optional<int64_t> integerPower(int64_t base, int64_t exponent) {
  // Square-and-multiply over the bits of the exponent, which must not be negative. For 3 ** 5 the
  // base runs 3, 9, 81 and the result takes 3 and then 3 * 81 = 243. Returns nothing when the
  // value does not fit in 64 bits.
  int64_t result = 1;
  while (exponent > 0) {
    if (exponent & 1) {
      if (__builtin_mul_overflow(result, base, &result)) return std::nullopt;
    }
    exponent >>= 1;
    // Squares only while exponent bits remain. The square after the last bit is never used, and
    // its overflow would reject powers that do fit.
    if (exponent > 0 && __builtin_mul_overflow(base, base, &base)) return std::nullopt;
  }
  return result;
}

Cell arithmetic(const std::string& op, const Cell& x, const Cell& y) {
  // Two texts support only "+". Text with a number is not joined; it fails the numeric test
  // further down.
  if (x.isText() && y.isText()) {
    if (op == "+") return Cell::text(x.asText() + y.asText());
    notApplicable(op, x, y);
  }
  if (x.isNa() || y.isNa()) {
    // A missing operand gives a missing result for any operator, provided the other side is
    // missing, a number, a truth value or a text. Against a date, list or mapping the operation is
    // an error even though one side is missing.
    if ((x.isNa() || numeric(x) || x.isText()) && (y.isNa() || numeric(y) || y.isText())) return Cell();
    notApplicable(op, x, y);
  }
  if (!numeric(x) || !numeric(y)) notApplicable(op, x, y);
  // Whole numbers stay exact as long as the result fits in 64 bits. Each branch that overflows or
  // has a zero divisor returns nothing here and drops to the floating-point part below. "/" has no
  // branch here, so 6 / 3 is computed as a floating-point number.
  if (integral(x) && integral(y)) {
    const int64_t a = integerOf(x);
    const int64_t b = integerOf(y);
    int64_t r = 0;
    if (op == "+" && !__builtin_add_overflow(a, b, &r)) return Cell::integer(r);
    if (op == "-" && !__builtin_sub_overflow(a, b, &r)) return Cell::integer(r);
    if (op == "*" && !__builtin_mul_overflow(a, b, &r)) return Cell::integer(r);
    // The smallest int64 divided by -1 does not fit in int64 and is undefined in C++, so that pair
    // goes to the floating-point path.
    if (op == "//" && b != 0 && !(a == std::numeric_limits<int64_t>::min() && b == -1)) {
      int64_t q = a / b;
      // C++ division truncates towards zero; stepping down when the signs differ and something is
      // left over gives the floor. For -7 // 2, q is -3 and becomes -4.
      if (a % b != 0 && ((a < 0) != (b < 0))) --q;
      return Cell::integer(q);
    }
    if (op == "%" && b != 0 && b != -1) {
      int64_t m = a % b;
      if (m != 0 && ((m < 0) != (b < 0))) m += b;
      return Cell::integer(m);
    }
    // Handled apart from the other divisors because the smallest int64 % -1 is undefined in C++,
    // although the remainder by -1 is 0 for every integer.
    if (op == "%" && b == -1) return Cell::integer(0);
    // A negative exponent gives a fraction in general, so it is left to std::pow below, as is a
    // power that overflows.
    if (op == "**" && b >= 0) {
      if (auto p = integerPower(a, b)) return Cell::integer(*p);
    }
  }
  const double a = x.asFloat();
  const double b = y.asFloat();
  if (op == "+") return Cell::number(a + b);
  if (op == "-") return Cell::number(a - b);
  if (op == "*") return Cell::number(a * b);
  if (op == "/") return Cell::number(divide(a, b));
  if (op == "//") return Cell::number(floorDivide(a, b));
  if (op == "%") return Cell::number(remainder(a, b));
  if (op == "**") {
    // std::pow would give -infinity for -0.0 with a negative odd exponent; here the sign of the
    // zero does not matter.
    if (a == 0 && b < 0) return Cell::number(std::numeric_limits<double>::infinity());
    return Cell::number(std::pow(a, b));
  }
  notApplicable(op, x, y);
}

table::DateTime readDate(const std::string& text) {
  // Throws instead of yielding a missing value, so one unreadable text compared with a date stops
  // the whole expression, also for == and !=.
  if (auto date = table::parseDateLenient(text)) return *date;
  throw Error("无法把 '" + text::boundedExcerpt(text) + "' 读作日期");
}

bool compare(const std::string& op, const Cell& x, const Cell& y) {
  // Must come first: a missing cell then never reaches the date reading or the ordering error, and
  // only != holds for it, even between two missing cells.
  if (x.isNa() || y.isNa()) return op == "!=";
  int order = 0;  // <0, 0, >0
  bool ordered = true;
  if (numeric(x) && numeric(y)) {
    // Two whole numbers are compared as int64, since large ones that differ only in the last
    // digits can become equal as doubles.
    if (integral(x) && integral(y)) {
      const int64_t a = integerOf(x), b = integerOf(y);
      order = a < b ? -1 : a > b ? 1 : 0;
    } else {
      const double a = x.asFloat(), b = y.asFloat();
      if (std::isnan(a) || std::isnan(b)) return op == "!=";
      order = a < b ? -1 : a > b ? 1 : 0;
    }
  } else if (x.isText() && y.isText()) {
    // The comparison is by bytes, which for UTF-8 is also the order of the code points. Digits in
    // texts are compared as characters, so "10" sorts before "9".
    const int c = x.asText().compare(y.asText());
    order = c < 0 ? -1 : c > 0 ? 1 : 0;
  } else if (x.kind() == Cell::Kind::DateTime || y.kind() == Cell::Kind::DateTime) {
    // At least one side is a date here. A text on the other side is read as a date, while anything
    // else, such as a number, leaves the pair unordered.
    table::DateTime a, b;
    if (x.kind() == Cell::Kind::DateTime) a = x.asDateTime();
    else if (x.isText()) a = readDate(x.asText());
    else ordered = false;
    if (y.kind() == Cell::Kind::DateTime) b = y.asDateTime();
    else if (y.isText()) b = readDate(y.asText());
    else ordered = false;
    if (ordered) order = a < b ? -1 : a > b ? 1 : 0;
  } else {
    ordered = false;
  }
  // Pairs without an order can still be tested for equality; only <, <=, > and >= are errors for
  // them.
  if (!ordered) {
    if (op == "==") return table::sameValue(x, y);
    if (op == "!=") return !table::sameValue(x, y);
    throw Error(std::string("不能用 '") + op + "' 比较" + kindName(x) + "和" + kindName(y) + "的大小");
  }
  if (op == "==") return order == 0;
  if (op == "!=") return order != 0;
  if (op == "<") return order < 0;
  if (op == "<=") return order <= 0;
  if (op == ">") return order > 0;
  return order >= 0;
}

bool truthOf(const Cell& cell, const char* op) {
  // Numbers are not taken as truth values, and a missing cell throws as well instead of counting
  // as false.
  if (cell.kind() != Cell::Kind::Bool)
    throw Error(std::string("运算符 '") + op + "' 只能用于真假值，不能用于" + kindName(cell));
  return cell.asBool();
}

class Evaluator {
 public:
  // Table form: column references read `table`. Two-column form: `a` and `b` bind the operands.
  Evaluator(const Table& table, const Column* a = nullptr, const Column* b = nullptr)
      : table_(table), a_(a), b_(b) {}

  // Evaluates a tree from text::parseExpression. Recursion follows the tree, whose height the
  // parser bounds; a deeper tree is refused rather than followed.
  Values eval(const ExprNode& node) {
    // depth_ counts the eval calls now open, not the nodes visited, so a wide expression is not
    // refused for its length.
    if (depth_ >= text::kExpressionMaxTreeHeight) throw Error("表达式嵌套太深");
    ++depth_;
    // Lowers the count on every way out, including a throw from a nested call, so the depth stays
    // right for the calls that remain.
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{depth_};
    switch (node.kind) {
      case ExprNode::Kind::Column: return columnValues(table_.column(node.text));
      // Operand nodes need the form of the constructor that gets both columns; with the table form
      // a_ and b_ are null.
      case ExprNode::Kind::Operand: return columnValues(node.text == "a" ? *a_ : *b_);
      case ExprNode::Kind::Number:
        return scalar(node.integral ? Cell::integer(node.integer) : Cell::number(node.number));
      case ExprNode::Kind::Text: return scalar(Cell::text(node.text));
      case ExprNode::Kind::Truth: return scalar(Cell::boolean(node.truth));
      case ExprNode::Kind::Unary: {
        const std::string& op = node.text;
        return map1(eval(node.operands[0]), [&op](const Cell& x) {
          // Tested before the missing check on purpose: "~" on a missing cell is an error, whereas
          // "+" and "-" pass it on as missing.
          if (op == "~") return Cell::boolean(!truthOf(x, "~"));
          if (x.isNa()) return Cell();
          if (!numeric(x)) throw Error(std::string("运算符 '") + op + "' 不能用于" + kindName(x));
          if (op == "+") return integral(x) ? Cell::integer(integerOf(x)) : x;
          // The smallest int64 has no positive counterpart in 64 bits, so it is negated as a
          // floating-point number on the next line. A truth value becomes a whole number: -True is
          // -1.
          if (integral(x) && integerOf(x) != std::numeric_limits<int64_t>::min()) return Cell::integer(-integerOf(x));
          return Cell::number(-x.asFloat());
        });
      }
      case ExprNode::Kind::Not:
        return map1(eval(node.operands[0]), [](const Cell& x) { return Cell::boolean(!truthOf(x, "not")); });
      case ExprNode::Kind::And:
      case ExprNode::Kind::Or: {
        const bool isAnd = node.kind == ExprNode::Kind::And;
        return fold(node, [isAnd](const std::string& op, const Cell& x, const Cell& y) {
          // Both sides are checked before they are combined. There is no short circuit, so a right
          // operand that is no truth value is an error even where the left one already decides the
          // result.
          const bool l = truthOf(x, op.c_str());
          const bool r = truthOf(y, op.c_str());
          return Cell::boolean(isAnd ? (l && r) : (l || r));
        });
      }
      case ExprNode::Kind::Binary:
        return fold(node, [](const std::string& op, const Cell& x, const Cell& y) { return arithmetic(op, x, y); });
      case ExprNode::Kind::Compare: {
        // A chain holds where every neighbouring pair holds. For 1 < x < 5 and x = 7 the first
        // pair is true, the second false and the result false. Each operand is evaluated once, and
        // the right side of one pair becomes the left side of the next.
        Values left = eval(node.operands[0]);
        Values result;
        for (size_t i = 0; i < node.ops.size(); ++i) {
          Values right = eval(node.operands[i + 1]);
          const std::string& op = node.ops[i];
          Values holds = map2(left, right, [&op](const Cell& x, const Cell& y) { return Cell::boolean(compare(op, x, y)); });
          result = i == 0 ? std::move(holds)
                          : map2(result, holds, [](const Cell& x, const Cell& y) {
                              // asBool needs no check here, as both sides come from compare or
                              // from this same conjunction.
                              return Cell::boolean(x.asBool() && y.asBool());
                            });
          left = std::move(right);
        }
        return result;
      }
    }
    throw Error("不支持的表达式");
  }

 private:
  // A run of one precedence level, applied from the left.
  template <typename F>
  Values fold(const ExprNode& node, F f) {
    // Expects one operand more than operators. Working from the left makes 10 - 3 - 2 come out as
    // (10 - 3) - 2 = 5.
    Values result = eval(node.operands[0]);
    for (size_t i = 0; i < node.ops.size(); ++i) {
      const std::string& op = node.ops[i];
      result = map2(result, eval(node.operands[i + 1]), [&f, &op](const Cell& x, const Cell& y) { return f(op, x, y); });
    }
    return result;
  }

  static Values scalar(Cell cell) {
    Values v;
    v.cells.push_back(std::move(cell));
    return v;
  }

  Values columnValues(const Column& column) const {
    Values v;
    // Set even for a table without rows, so a column with no cells is still told apart from a
    // literal.
    v.scalar = false;
    v.cells.resize(column.size());
    for (size_t row = 0; row < column.size(); ++row) v.cells[row] = column.at(row);
    return v;
  }

  template <typename F>
  Values map1(const Values& x, F f) const {
    Values out;
    out.scalar = x.scalar;
    out.cells.reserve(x.cells.size());
    for (const Cell& cell : x.cells) out.cells.push_back(f(cell));
    return out;
  }

  template <typename F>
  Values map2(const Values& x, const Values& y, F f) const {
    Values out;
    out.scalar = x.scalar && y.scalar;
    // Two columns must have the same length, since the row count is then taken from x alone. A
    // literal next to a column of three rows is repeated by at() and gives three cells.
    const size_t n = out.scalar ? 1 : (x.scalar ? y.cells.size() : x.cells.size());
    out.cells.reserve(n);
    for (size_t row = 0; row < n; ++row) out.cells.push_back(f(x.at(row), y.at(row)));
    return out;
  }

  // The table and the operand columns are held by reference, so they must outlive the Evaluator
  // and stay unchanged while it runs.
  const Table& table_;
  const Column* a_;
  const Column* b_;
  int depth_ = 0;
};

// The truth values of a result that holds one truth value per row, or nothing.
std::optional<std::vector<uint8_t>> truthColumn(const Values& values) {
  // A bare literal comparison such as 1 < 2 is refused here instead of selecting every row. A
  // single missing or non-truth cell rejects the whole result, while an empty table gives an empty
  // list of flags.
  if (values.scalar) return std::nullopt;
  std::vector<uint8_t> flags(values.cells.size());
  for (size_t row = 0; row < flags.size(); ++row) {
    if (values.cells[row].kind() != Cell::Kind::Bool) return std::nullopt;
    flags[row] = values.cells[row].asBool() ? 1 : 0;
  }
  return flags;
}

Values evaluate(const Table& df, const std::string& expression) {
  return Evaluator(df).eval(text::parseExpression(expression, text::ExprLanguage::Table));
}

}  // namespace

Table SMALL_find_based_on_expression(const Table& df, const std::string& expression) {
  Values result;
  try {
    result = evaluate(df, expression);
  } catch (const Error& error) {
    throw Error(std::string("无法解析表达式: ") + platform::describeFailure(error));
  }
  const std::optional<std::vector<uint8_t>> keep = truthColumn(result);
  // Thrown outside the try block, so this message reaches the user without the parse prefix.
  if (!keep) throw Error("表达式的结果不是每行一个真假值，无法筛选");
  return df.filter(*keep);
}

Table& SMALL_assign_value_based_on_expression(Table& df, const std::string& target_column,
                                              const std::string& expression, const Cell& value) {
  try {
    // Evaluated before the value, so a faulty condition is reported first. An Error raised
    // anywhere in this block leaves through the outer handler, which puts the common prefix in
    // front of the inner cause.
    const std::optional<std::vector<uint8_t>> selected = truthColumn(evaluate(df, expression));
    if (!selected) throw Error("表达式返回的不是有效的布尔序列");

    std::optional<ExprNode> valueExpression;
    if (value.isText()) {
      try {
        ExprNode node = text::parseExpression(value.asText(), text::ExprLanguage::Table);
        // Without a column reference the text stays a constant: "12" parses as a number but is
        // still written as the text "12".
        if (text::referencesColumn(node)) valueExpression = std::move(node);
      } catch (const Error&) {
        // Not an expression of the language: the text is the value itself.
      }
    }
    Values values;
    if (valueExpression) {
      // Once the text counts as an expression, a failure while evaluating it is an error; it does
      // not fall back to the literal text.
      try {
        values = Evaluator(df).eval(*valueExpression);
      } catch (const Error& error) {
        throw Error(std::string("无法解析value表达式: ") + platform::describeFailure(error));
      }
      if (values.scalar) throw Error("无法解析value表达式: value表达式没有返回有效的列");
    } else {
      // Values starts out scalar, so this one cell serves every selected row.
      values.cells.push_back(value);
    }

    // Cells start out missing, which is what the unselected rows of a new column keep. The values
    // were copied out of df beforehand, so the expression may refer to the target column itself.
    std::vector<Cell> cells(df.rowCount());
    const std::optional<size_t> existing = df.find(target_column);
    if (existing)
      for (size_t row = 0; row < cells.size(); ++row) cells[row] = df.at(row, *existing);
    bool wrote = false;
    for (size_t row = 0; row < cells.size(); ++row) {
      if (!(*selected)[row]) continue;
      cells[row] = values.at(row);
      wrote = true;
    }
    // With nothing selected, an existing column is not rebuilt from its cells. A column that does
    // not exist yet is still created, with every row missing.
    if (existing && !wrote) return df;
    df.assign(target_column, Column::fromCells(cells));
    return df;
  } catch (const Error& error) {
    throw Error(std::string("无法解析表达式或赋值: ") + platform::describeFailure(error));
  }
}

bool check_time_format(const Table& df, const std::string& column_name) {
  const std::optional<size_t> position = df.find(column_name);
  if (!position) return false;
  const Column& column = df.column(*position);
  // The first value present decides and later cells are not looked at. A column that passes can
  // therefore still hold unreadable texts, which SMALL_apply_operation turns into missing results.
  // A column with no values at all is not a date column.
  for (size_t row = 0; row < column.size(); ++row) {
    if (column.isNa(row)) continue;
    const Cell cell = column.at(row);
    if (cell.kind() == Cell::Kind::DateTime) return true;
    if (!cell.isText()) return false;
    const std::string& text = cell.asText();
    if (text.empty() || text == "nan") return true;
    return table::parseDateExact(text, "%Y-%m-%d").has_value() ||
           table::parseDateExact(text, "%Y-%m-%d %H:%M:%S").has_value();
  }
  return false;
}

Cell extract_first_date(const Cell& date_str) {
  // Dates a workbook stored as dates are already what the text would be read as.
  if (date_str.isNa() || date_str.kind() == Cell::Kind::DateTime) return date_str;
  if (!date_str.isText()) throw Error("提取日期失败：单元格 '" + table::messageForm(date_str) + "' 既不是文本也不是空值");
  const std::string& text = date_str.asText();
  // Without a ";" find returns npos and substr keeps the whole text. "2024-01-05 ; 2024-02-01"
  // gives "2024-01-05".
  return Cell::text(std::string(text::strip(std::string_view(text).substr(0, text.find(';')))));
}

Table& SMALL_apply_operation(Table& df, const std::vector<std::string>& mycols, const std::string& col_name,
                             const std::string& operation) {
  if (mycols.size() != 2)
    throw Error("两列运算需要正好选择两列，现在选择了 " + std::to_string(mycols.size()) + " 列");
  const std::string& nameA = mycols[0];
  const std::string& nameB = mycols[1];
  // All work is done on this copy, and df is replaced only at the end, so an exception on the way
  // leaves the caller's table untouched.
  Table work = df;
  if (check_time_format(df, nameA) && check_time_format(df, nameB)) {
    // Holds the dates of a at index 0 and those of b at index 1; the choice of minuend below
    // relies on this order.
    std::vector<std::vector<std::optional<table::DateTime>>> dates;
    for (const std::string& name : {nameA, nameB}) {
      const Column& column = work.column(name);
      std::vector<Cell> firstDates(column.size());
      std::vector<std::optional<table::DateTime>> read(column.size());
      bool any = false;
      for (size_t row = 0; row < column.size(); ++row) {
        firstDates[row] = extract_first_date(column.at(row));
        if (firstDates[row].isText()) read[row] = table::parseDateLenient(firstDates[row].asText());
        if (firstDates[row].kind() == Cell::Kind::DateTime) read[row] = firstDates[row].asDateTime();
        // Unreadable cells are tolerated one by one. Only a column in which no cell at all can be
        // read is an error.
        any = any || read[row].has_value();
      }
      if (!any) throw Error("日期列解析失败，请检查日期格式是否正确。");
      dates.push_back(std::move(read));
    }
    // The operation is matched as exact text, so "a - b" with spaces is refused. Being checked
    // after the reading, it is reported only when both columns had readable dates.
    if (operation != "a-b" && operation != "b-a") throw Error("时间只支持相减。");
    const auto& first = operation == "a-b" ? dates[0] : dates[1];
    const auto& second = operation == "a-b" ? dates[1] : dates[0];
    std::vector<Cell> days(work.rowCount());
    // A row that lacks either date keeps its missing cell. With a = 2024-03-05 and b = 2024-03-01,
    // "a-b" gives 4 and "b-a" gives -4.
    for (size_t row = 0; row < days.size(); ++row)
      if (first[row] && second[row]) days[row] = Cell::integer(table::dayDifference(*first[row], *second[row]));
    work.assign(col_name, Column::fromCells(days));
    df = std::move(work);
    return df;
  }
  try {
    // These refer to columns inside work, so the assignment to work has to wait until the result
    // has been copied into cells. col_name may then be one of the two source columns.
    const Column& a = work.column(nameA);
    const Column& b = work.column(nameB);
    const Values result =
        Evaluator(work, &a, &b).eval(text::parseExpression(operation, text::ExprLanguage::TwoColumns));
    std::vector<Cell> cells(work.rowCount());
    // An operation that uses neither a nor b gives a single value, which at() repeats for every
    // row.
    for (size_t row = 0; row < cells.size(); ++row) cells[row] = result.at(row);
    work.assign(col_name, Column::fromCells(cells));
  } catch (const Error& error) {
    throw Error(std::string("无法执行运算：") + platform::describeFailure(error));
  }
  df = std::move(work);
  return df;
}

}  // namespace veltora::workbench
