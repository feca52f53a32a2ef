// Python literals: the text form in which trails, result tags, count maps, list cells and settings
// records are stored, read back without ever evaluating anything.
//
// PyValue holds one literal value: None, a bool, an int, a float, a str (UTF-8), or a list, tuple,
// set or dict of values. Sets and dicts keep their insertion order (the writer prints them in that
// order) and follow Python's equality: 1, 1.0 and True are the same key, a key given twice keeps
// the place of its first entry and the value of its last, and only None, bools, numbers, strs and
// tuples of these may be keys or set members.
//
// Ints are 64-bit: a literal integer outside the int64 range is rejected with an error rather than
// silently changed (the files this system writes never hold one).
//
// Thread-safety: PyValue is a plain value; distinct objects may be used from different threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veltora::text {

class PyValue {
 public:
  enum class Kind { kNone, kBool, kInt, kFloat, kStr, kList, kTuple, kSet, kDict };
  using Items = std::vector<PyValue>;
  struct Entry;
  using Entries = std::vector<Entry>;

  PyValue() = default;  // None
  static PyValue none();
  static PyValue boolean(bool value);
  static PyValue integer(std::int64_t value);
  static PyValue real(double value);
  static PyValue str(std::string value);
  // none() and the empty forms are defined below Entry rather than given as inline bodies or
  // default arguments here: those would need the destructor of Entries before Entry is complete,
  // which clang refuses.
  static PyValue list();
  static PyValue list(Items items);
  static PyValue tuple();
  static PyValue tuple(Items items);
  // Members equal to an earlier one are dropped. Throws veltora::Error for an unhashable member.
  static PyValue set();
  static PyValue set(Items items);
  // Later entries with an equal key replace the value of the first one in its place. Throws
  // veltora::Error for an unhashable key.
  static PyValue dict();
  static PyValue dict(Entries entries);

  Kind kind() const { return kind_; }
  // Python's type name: "NoneType", "bool", "int", "float", "str", "list", "tuple", "set", "dict".
  const char* typeName() const;
  bool isNone() const { return kind_ == Kind::kNone; }
  bool isBool() const { return kind_ == Kind::kBool; }
  bool isInt() const { return kind_ == Kind::kInt; }
  bool isFloat() const { return kind_ == Kind::kFloat; }
  bool isStr() const { return kind_ == Kind::kStr; }
  bool isList() const { return kind_ == Kind::kList; }
  bool isTuple() const { return kind_ == Kind::kTuple; }
  bool isSet() const { return kind_ == Kind::kSet; }
  bool isDict() const { return kind_ == Kind::kDict; }
  // True for None, bools, numbers, strs and tuples whose members are all hashable.
  bool isHashable() const;

  // Typed access; asking for another kind is a programmer error (asserted).
  bool asBool() const;
  std::int64_t asInt() const;
  double asFloat() const;
  const std::string& asStr() const;
  // Members of a list, tuple or set, in order.
  const Items& items() const;
  // Entries of a dict, in order.
  const Entries& entries() const;

  // List: appends. Set: adds unless an equal member is present (throws veltora::Error when the
  // member is unhashable); returns whether it was added.
  void append(PyValue item);
  bool add(PyValue member);
  // Dict: replaces the value of an equal key in its place, or appends the entry. Throws
  // veltora::Error for an unhashable key. Linear in the size of the dict.
  void setItem(PyValue key, PyValue value);
  // Dict: the value under a key equal to `key`, or nullptr.
  const PyValue* find(const PyValue& key) const;
  const PyValue* find(std::string_view key) const;

  // Python's ==: numbers compare by value across bool, int and float (1 == 1.0 == True), a list
  // never equals a tuple, sets and dicts compare regardless of order, NaN equals nothing.
  friend bool operator==(const PyValue& left, const PyValue& right);

 private:
  Kind kind_ = Kind::kNone;
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Items, Entries> data_;
};

struct PyValue::Entry {
  PyValue key;
  PyValue value;
};

inline PyValue PyValue::none() { return PyValue(); }
inline PyValue PyValue::list() { return list(Items()); }
inline PyValue PyValue::tuple() { return tuple(Items()); }
inline PyValue PyValue::set() { return set(Items()); }
inline PyValue PyValue::dict() { return dict(Entries()); }

// Deepest nesting of brackets the parser accepts.
inline constexpr int kPyLiteralMaxDepth = 100;

// Reads one literal from the whole text, as `ast.literal_eval` does, without evaluating anything.
// Accepted: None, True, False; ints and floats in decimal with optional underscores, fraction and
// exponent ("1e400" is inf, as there), a leading + or - on a number; strs in single, double or
// triple quotes with every Python escape (\\ \' \" \a \b \f \n \r \t \v, \ooo, \xhh, \uhhhh,
// \Uhhhhhhhh, \N{name}, backslash-newline; a backslash before any other character stays as
// written), the u prefix, adjacent strs joined; list [ ], tuple ( ) including () and (x,), set
// { } with at least one member, the empty set written set(), dict { } with any hashable keys;
// trailing commas; white space, line breaks and # comments between the parts.
// Throws veltora::Error whose message gives the character position and the cause for anything
// else: empty text, text after the literal, names (inf, nan, other words), calls, operators other
// than a sign on a number, unterminated strs, bad escapes, raw, byte and f-strings, code points
// that UTF-8 cannot hold (lone surrogates), hexadecimal and complex numbers, ints outside int64,
// unhashable keys, nesting deeper than kPyLiteralMaxDepth, text that is not UTF-8.
PyValue parsePyLiteral(std::string_view text);

// How pyRepr lays out what Python's repr() leaves open to other writers of the same literals.
struct PyReprOptions {
  // Between a dict key and its value. Tags read by other programs may want ":" alone.
  std::string_view dictColon = ": ";
  // Strs always in single quotes, a ' inside escaped as \' (tags whose readers expect that form).
  bool singleQuotedStrs = false;
  // Between the items of a list, tuple, set or dict. Compact tags want "," alone.
  std::string_view itemSeparator = ", ";
};

// `repr()` of the value, which parsePyLiteral reads back as an equal value (except for floats
// that are inf or nan, written "inf" and "nan" as Python writes them, which no literal reads):
// strs quoted as pyStrRepr, floats as floatRepr, "(1,)" for a one-member tuple, "set()" for the
// empty set, dicts as "{'a': 1, 'b': [1, 2]}".
std::string pyRepr(const PyValue& value, const PyReprOptions& options = {});

// `repr()` of a str: single quotes unless the text holds a ' and no ", then double quotes; inside,
// \\ and the quote in use are escaped, tab, line feed and carriage return as \t \n \r, other
// control characters and every non-printable character (format characters, separators other than
// the blank such as U+00A0 and U+3000, private-use and unassigned code points) as \xhh, \uhhhh or
// \Uhhhhhhhh in lower-case hex; every printable character, CJK included, is kept as it is. Bytes
// that are not UTF-8 are written as \udc80–\udcff, as Python's surrogateescape reads them.
std::string pyStrRepr(std::string_view text);
// The same escapes inside the given quote character (' or ").
std::string quotedStr(std::string_view text, char quote);

}  // namespace veltora::text
