/*
 * Builds, compares, prints and rounds single table values. A value enters through a factory, which
 * fills the variant alternative whose index is its Kind, and is read back through an accessor that
 * asserts the kind. operator== wants equal kinds, while sameValue first lets numbers and booleans
 * meet by value. textForm and appendRepr call each other: the former gives the top level, the
 * latter the contents of lists and mappings, where texts are quoted.
 */
#include "core/table/cell.h"

#include <charconv>

#include <cassert>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "core/table/civil.h"
#include "core/text/excerpt.h"
#include "core/text/pyformat.h"
#include "core/text/pyliteral.h"

namespace veltora::table {

// The index given to in_place_index must equal the Kind's position in its enum, because kind() is
// a plain cast of the variant's index. Reordering the enum or the variant alone would make cells
// report a wrong kind.
Cell Cell::none() { return Cell(Value(std::in_place_index<1>)); }
Cell Cell::boolean(bool value) { return Cell(Value(std::in_place_index<2>, value)); }
Cell Cell::integer(int64_t value) { return Cell(Value(std::in_place_index<3>, value)); }
Cell Cell::number(double value) {
  // A Float cell therefore never holds NaN, so comparing two of them needs no special case for it.
  // Infinities pass through as numbers.
  if (std::isnan(value)) return Cell();
  return Cell(Value(std::in_place_index<4>, value));
}
Cell Cell::datetime(DateTime value) { return Cell(Value(std::in_place_index<5>, value)); }
Cell Cell::text(std::string value) { return Cell(Value(std::in_place_index<6>, std::move(value))); }
Cell Cell::list(CellList items) {
  return Cell(Value(std::in_place_index<7>, std::make_shared<const CellList>(std::move(items))));
}
Cell Cell::map(CellMap entries) {
  return Cell(Value(std::in_place_index<8>, std::make_shared<const CellMap>(std::move(entries))));
}

bool Cell::asBool() const {
  assert(kind() == Kind::Bool);
  return std::get<2>(value_);
}
int64_t Cell::asInt() const {
  // Booleans count as 0 and 1 here, which lets numericEqual compare True with 1 without a case of
  // its own.
  if (kind() == Kind::Bool) return std::get<2>(value_) ? 1 : 0;
  assert(kind() == Kind::Int);
  return std::get<3>(value_);
}
double Cell::asFloat() const {
  switch (kind()) {
    case Kind::Bool: return std::get<2>(value_) ? 1.0 : 0.0;
    case Kind::Int: return static_cast<double>(std::get<3>(value_));
    case Kind::Float: return std::get<4>(value_);
    // With assertions compiled out, a wrong call yields NaN instead of reading another
    // alternative.
    default: assert(false && "not a number"); return std::nan("");
  }
}
DateTime Cell::asDateTime() const {
  assert(kind() == Kind::DateTime);
  return std::get<5>(value_);
}
const std::string& Cell::asText() const {
  assert(kind() == Kind::Text);
  return std::get<6>(value_);
}
const CellList& Cell::asList() const {
  assert(kind() == Kind::List);
  return *std::get<7>(value_);
}
const CellMap& Cell::asMap() const {
  assert(kind() == Kind::Map);
  return *std::get<8>(value_);
}

bool operator==(const Cell& a, const Cell& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    // The contents are compared, since the variant's own comparison would compare the shared
    // pointers and call two separately built but equal lists different.
    case Cell::Kind::List: return a.asList() == b.asList();
    case Cell::Kind::Map: return a.asMap() == b.asMap();
    default: return a.value_ == b.value_;
  }
}

namespace {

bool isNumeric(const Cell& c) { return c.isNumber() || c.kind() == Cell::Kind::Bool; }

long double numericValue(const Cell& c) {
  return c.kind() == Cell::Kind::Float ? static_cast<long double>(c.asFloat())
                                       : static_cast<long double>(c.asInt());
}

// Through long double, so that a large whole number and a nearby double are not rounded together.
bool numericEqual(const Cell& a, const Cell& b) {
  // Without a Float on either side the int64 values are compared directly, so 9007199254740993 and
  // 9007199254740992 stay different whatever the precision of long double.
  if (a.kind() != Cell::Kind::Float && b.kind() != Cell::Kind::Float) return a.asInt() == b.asInt();
  return numericValue(a) == numericValue(b);
}

// Appends the notation used inside lists and mappings. The recursion with textForm ends because
// lists, mappings, texts and date-times are handled here, and the kinds left to textForm are
// written without calling back.
void appendRepr(std::string& out, const Cell& cell) {
  switch (cell.kind()) {
    case Cell::Kind::Text: out += text::pyStrRepr(cell.asText()); break;
    case Cell::Kind::DateTime:
      out += "Timestamp('" + dateTimeText(cell.asDateTime()) + "')";
      break;
    case Cell::Kind::List: {
      out += '[';
      bool first = true;
      for (const Cell& item : cell.asList()) {
        if (!first) out += ", ";
        first = false;
        appendRepr(out, item);
      }
      out += ']';
      break;
    }
    case Cell::Kind::Map: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : cell.asMap()) {
        if (!first) out += ", ";
        first = false;
        appendRepr(out, key);
        out += ": ";
        appendRepr(out, value);
      }
      out += '}';
      break;
    }
    default: out += textForm(cell); break;
  }
}

}  // namespace

bool sameValue(const Cell& a, const Cell& b) {
  // Numbers come before the kind test, otherwise 1 and 1.0 would already differ by kind. Elements
  // of lists and mappings pass here too, so [1] equals [1.0].
  if (isNumeric(a) && isNumeric(b)) return numericEqual(a, b);
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Cell::Kind::List: {
      const CellList& x = a.asList();
      const CellList& y = b.asList();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (!sameValue(x[i], y[i])) return false;
      return true;
    }
    case Cell::Kind::Map: {
      const CellMap& x = a.asMap();
      const CellMap& y = b.asMap();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (!sameValue(x[i].first, y[i].first) || !sameValue(x[i].second, y[i].second)) return false;
      return true;
    }
    default: return a == b;
  }
}

std::string dateTimeText(DateTime value) {
  // Floor division puts a moment before 1970 into the day that contains it: -1 ns gives day -1
  // and, after the correction below, a rest of 86,399,999,999,999 ns, printed as "1969-12-31
  // 23:59:59.999999999".
  const int64_t days = civil::floorDiv(value.ns, kNsPerDay);
  // The remainder directly: days × ns-per-day leaves int64 at the ends of the span.
  int64_t rest = value.ns % kNsPerDay;
  if (rest < 0) rest += kNsPerDay;
  const civil::Ymd ymd = civil::civilFromDays(days);
  const int64_t secs = rest / kNsPerSecond;
  const int64_t frac = rest % kNsPerSecond;
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld",
                        static_cast<long long>(ymd.year), ymd.month, ymd.day,
                        static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                        static_cast<long long>(secs % 60));
  std::string out(buf, static_cast<size_t>(n));
  if (frac != 0) {
    // Whole microseconds get six digits and anything finer gets nine: 500,000,000 ns prints
    // ".500000", 1 ns prints ".000000001".
    if (frac % 1000 == 0) {
      std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(frac / 1000));
    } else {
      std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(frac));
    }
    out += buf;
  }
  return out;
}

std::string textForm(const Cell& cell) {
  switch (cell.kind()) {
    case Cell::Kind::Missing: return "nan";
    case Cell::Kind::None: return "None";
    case Cell::Kind::Bool: return cell.asBool() ? "True" : "False";
    case Cell::Kind::Int: return std::to_string(cell.asInt());
    case Cell::Kind::Float: return text::floatRepr(cell.asFloat());
    case Cell::Kind::DateTime: return dateTimeText(cell.asDateTime());
    case Cell::Kind::Text: return cell.asText();
    case Cell::Kind::List:
    case Cell::Kind::Map: {
      std::string out;
      appendRepr(out, cell);
      return out;
    }
  }
  return {};
}

std::string messageForm(const Cell& cell) { return text::boundedExcerpt(textForm(cell)); }

double roundHalfEven(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  // nearbyint rounds halves to even in the default rounding mode.
  return std::nearbyint(value * scale) / scale;
}

// Rounds by printing to `decimals` digits and parsing the text back, so no multiplication can push
// a value onto or off a tie.
double roundHalfEvenExact(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  // to_chars prints the exact binary value correctly rounded, exact ties to even.
  char buffer[400];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // The printing fails only when the text exceeds the buffer. A double has at most 309 digits
  // before the point, so with sign and point up to 89 decimals always fit; beyond that the scaled
  // rounding takes over.
  if (error != std::errc()) return roundHalfEven(value, decimals);
  double rounded = 0;
  std::from_chars(buffer, end, rounded);
  return rounded;
}

void PrintTo(const Cell& cell, std::ostream* out) {
  // The names stand in the order of Kind, whose number is the index; a new kind needs its name at
  // the same place.
  static const char* const kKinds[] = {"missing", "None", "bool", "int", "float",
                                       "datetime", "text", "list", "map"};
  *out << kKinds[static_cast<int>(cell.kind())] << "(" << textForm(cell) << ")";
}

}  // namespace veltora::table
