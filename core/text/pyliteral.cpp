/*
 * Reads Python literal text into PyValue trees and writes such trees back as Python source text.
 * LiteralParser is a recursive descent over one string: its methods share the read position pos_,
 * and a failure throws an Error that names the character where the trouble lies. Sets and dicts go
 * through PyValue::set and PyValue::dict, which drop duplicates by Python's equality, so
 * operator== and hashOf must agree on what is equal. Writing runs through writeRepr, which
 * recurses over the tree and leaves strings to quotedStr and floats to floatRepr.
 */
#include "core/text/pyliteral.h"

#include <unicode/uchar.h>

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <unordered_map>

#include "core/platform/error.h"
#include "core/text/excerpt.h"
#include "core/text/pyformat.h"
#include "core/text/unicode.h"

namespace veltora::text {

namespace {

// Bools count as numbers here, as in Python, where True == 1 and both name the same dict key.
bool isNumeric(const PyValue& value) {
  return value.isBool() || value.isInt() || value.isFloat();
}

// The value must be a bool or an int; a float would reach asInt and trip its assert.
std::int64_t integralValue(const PyValue& value) {
  return value.isBool() ? (value.asBool() ? 1 : 0) : value.asInt();
}

// Python compares ints and floats exactly, without rounding the int to a double.
bool floatEqualsInteger(double real, std::int64_t integer) {
  if (!(real == std::floor(real))) return false;  // fractional, inf or nan
  // Infinity equals its own floor and is turned away here. Both bounds are exact doubles: -2^63
  // still fits in 64 bits while 2^63 does not, hence < on one side and >= on the other. Outside
  // this range the cast below would be undefined.
  if (real < -9223372036854775808.0 || real >= 9223372036854775808.0) return false;
  return static_cast<std::int64_t>(real) == integer;
}

// Two floats compare as doubles, so NaN differs from itself. An integer is never turned into a
// double: 9007199254740993 and 9007199254740992.0 stay different, although rounding the integer
// would make them equal.
bool numbersEqual(const PyValue& left, const PyValue& right) {
  if (left.isFloat() && right.isFloat()) return left.asFloat() == right.asFloat();
  if (left.isFloat()) return floatEqualsInteger(left.asFloat(), integralValue(right));
  if (right.isFloat()) return floatEqualsInteger(right.asFloat(), integralValue(left));
  return integralValue(left) == integralValue(right);
}

// A hash consistent with operator== for hashable values (equal numbers hash alike).
std::size_t hashOf(const PyValue& value) {
  switch (value.kind()) {
    case PyValue::Kind::kNone:
      return 0x9e3779b97f4a7c15ull;
    case PyValue::Kind::kBool:
    case PyValue::Kind::kInt:
      return std::hash<std::int64_t>()(integralValue(value));
    case PyValue::Kind::kFloat: {
      const double real = value.asFloat();
      // A whole float in the 64-bit range must hash as the integer it equals, or 1 and 1.0 would
      // land in different buckets and both be kept as keys. This also gives 0.0 and -0.0 one hash,
      // as they compare equal.
      if (real == std::floor(real) && real >= -9223372036854775808.0 &&
          real < 9223372036854775808.0) {
        return std::hash<std::int64_t>()(static_cast<std::int64_t>(real));
      }
      return std::hash<double>()(real);
    }
    case PyValue::Kind::kStr:
      return std::hash<std::string_view>()(value.asStr()) ^ 0x51ed270b27a4c3e1ull;
    case PyValue::Kind::kTuple: {
      std::size_t combined = 0x345678;
      for (const PyValue& item : value.items()) {
        // The multiplication makes the order of items count, so (1, 2) and (2, 1) normally hash
        // apart. Nested tuples recurse through hashOf.
        combined = (combined ^ hashOf(item)) * 1000003u + 0x27d4eb2d;
      }
      return combined;
    }
    default:
      // Callers check isHashable first, so lists, sets and dicts do not get this far.
      assert(false && "unhashable value");
      return 0;
  }
}

// Positions of the members (or keys) seen so far, by hash, to drop duplicates in linear time.
// Small collections, the usual case, are searched directly without hashing.
class KeyIndex {
 public:
  // The choice is made once from the expected count: up to 16 entries are searched in place, and
  // from 17 on positions are kept by hash. The index stores positions and no values, so the
  // container it describes may only grow at its end while the index is in use.
  explicit KeyIndex(std::size_t expected) : hashed_(expected > kDirect) {}

  // The direct search has no use for a hash, so small collections skip the cost of computing one
  // and pass 0 along.
  std::size_t hash(const PyValue& key) const { return hashed_ ? hashOf(key) : 0; }

  // Position of a member equal to `key` among `members`, or npos.
  template <typename KeyOf, typename Container>
  std::size_t find(const PyValue& key, std::size_t hash, const Container& members,
                   KeyOf keyOf) const {
    if (!hashed_) {
      for (std::size_t position = 0; position < members.size(); ++position) {
        if (keyOf(members[position]) == key) return position;
      }
      return npos;
    }
    auto found = positions_.find(hash);
    if (found == positions_.end()) return npos;
    // Different values can share a hash, so each candidate is still compared with operator==.
    for (const std::size_t position : found->second) {
      if (keyOf(members[position]) == key) return position;
    }
    return npos;
  }
  void insert(std::size_t hash, std::size_t position) {
    if (hashed_) positions_[hash].push_back(position);
  }
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  static constexpr std::size_t kDirect = 16;
  bool hashed_;
  std::unordered_map<std::size_t, std::vector<std::size_t>> positions_;
};

[[noreturn]] void unhashable(const PyValue& value) {
  throw Error(std::string("字面量无效：") + value.typeName() + " 不能作为字典的键或集合的成员");
}

}  // namespace

// ---- PyValue ---------------------------------------------------------------------------------

PyValue PyValue::boolean(bool value) {
  PyValue result;
  result.kind_ = Kind::kBool;
  result.data_ = value;
  return result;
}

PyValue PyValue::integer(std::int64_t value) {
  PyValue result;
  result.kind_ = Kind::kInt;
  result.data_ = value;
  return result;
}

PyValue PyValue::real(double value) {
  PyValue result;
  result.kind_ = Kind::kFloat;
  result.data_ = value;
  return result;
}

PyValue PyValue::str(std::string value) {
  PyValue result;
  result.kind_ = Kind::kStr;
  result.data_ = std::move(value);
  return result;
}

PyValue PyValue::list(Items items) {
  PyValue result;
  result.kind_ = Kind::kList;
  result.data_ = std::move(items);
  return result;
}

PyValue PyValue::tuple(Items items) {
  PyValue result;
  result.kind_ = Kind::kTuple;
  result.data_ = std::move(items);
  return result;
}

PyValue PyValue::set(Items items) {
  // Members keep the order of their first appearance, and the first of several equal ones stays:
  // 1, True, 1.0 leaves only 1.
  Items members;
  members.reserve(items.size());
  KeyIndex index(items.size());
  for (PyValue& item : items) {
    if (!item.isHashable()) unhashable(item);
    const std::size_t hash = index.hash(item);
    if (index.find(item, hash, members, [](const PyValue& m) -> const PyValue& { return m; }) !=
        KeyIndex::npos) {
      continue;
    }
    // The position must be recorded before push_back, while members.size() is still the index the
    // new member is about to take.
    index.insert(hash, members.size());
    members.push_back(std::move(item));
  }
  PyValue result;
  result.kind_ = Kind::kSet;
  result.data_ = std::move(members);
  return result;
}

PyValue PyValue::dict(Entries entries) {
  Entries kept;
  kept.reserve(entries.size());
  KeyIndex index(entries.size());
  for (Entry& entry : entries) {
    if (!entry.key.isHashable()) unhashable(entry.key);
    const std::size_t hash = index.hash(entry.key);
    const std::size_t position =
        index.find(entry.key, hash, kept, [](const Entry& e) -> const PyValue& { return e.key; });
    if (position != KeyIndex::npos) {
      // A repeated key keeps its first spelling and place but takes the latest value, as in
      // Python: {1: 'a', True: 'b'} becomes {1: 'b'}.
      kept[position].value = std::move(entry.value);
      continue;
    }
    index.insert(hash, kept.size());
    kept.push_back(std::move(entry));
  }
  PyValue result;
  result.kind_ = Kind::kDict;
  result.data_ = std::move(kept);
  return result;
}

const char* PyValue::typeName() const {
  switch (kind_) {
    case Kind::kNone: return "NoneType";
    case Kind::kBool: return "bool";
    case Kind::kInt: return "int";
    case Kind::kFloat: return "float";
    case Kind::kStr: return "str";
    case Kind::kList: return "list";
    case Kind::kTuple: return "tuple";
    case Kind::kSet: return "set";
    case Kind::kDict: return "dict";
  }
  // Reached only if kind_ holds something other than the listed kinds; the switch has no default,
  // so compilers can warn when a new kind is not handled.
  return "?";
}

// A tuple is hashable only if everything inside it is, at any depth: (1, (2, 3)) passes and (1,
// [2]) does not.
bool PyValue::isHashable() const {
  switch (kind_) {
    case Kind::kList:
    case Kind::kSet:
    case Kind::kDict:
      return false;
    case Kind::kTuple:
      for (const PyValue& item : items()) {
        if (!item.isHashable()) return false;
      }
      return true;
    default:
      return true;
  }
}

// The typed accessors require the matching kind. A mismatch trips the assert in debug builds;
// without asserts, std::get throws std::bad_variant_access when data_ holds another alternative.
bool PyValue::asBool() const {
  assert(kind_ == Kind::kBool);
  return std::get<bool>(data_);
}

std::int64_t PyValue::asInt() const {
  assert(kind_ == Kind::kInt);
  return std::get<std::int64_t>(data_);
}

double PyValue::asFloat() const {
  assert(kind_ == Kind::kFloat);
  return std::get<double>(data_);
}

const std::string& PyValue::asStr() const {
  assert(kind_ == Kind::kStr);
  return std::get<std::string>(data_);
}

// Lists, tuples and sets share one storage alternative and differ only in kind_, so this one
// accessor serves all three.
const PyValue::Items& PyValue::items() const {
  assert(kind_ == Kind::kList || kind_ == Kind::kTuple || kind_ == Kind::kSet);
  return std::get<Items>(data_);
}

const PyValue::Entries& PyValue::entries() const {
  assert(kind_ == Kind::kDict);
  return std::get<Entries>(data_);
}

// Lists only. A set has to grow through add, because nothing here looks for duplicates or
// unhashable members.
void PyValue::append(PyValue item) {
  assert(kind_ == Kind::kList);
  std::get<Items>(data_).push_back(std::move(item));
}

// Returns false and leaves the set as it was when an equal member is present. Each call scans all
// members, so filling a large set this way takes quadratic time; PyValue::set with the whole list
// uses KeyIndex instead.
bool PyValue::add(PyValue member) {
  assert(kind_ == Kind::kSet);
  if (!member.isHashable()) unhashable(member);
  Items& members = std::get<Items>(data_);
  for (const PyValue& existing : members) {
    if (existing == member) return false;
  }
  members.push_back(std::move(member));
  return true;
}

// An existing equal key stays as it was and only its value is replaced; a new key goes to the end.
// Growth can move the entries, so pointers obtained earlier from find must not be used after this
// call.
void PyValue::setItem(PyValue key, PyValue value) {
  assert(kind_ == Kind::kDict);
  if (!key.isHashable()) unhashable(key);
  Entries& all = std::get<Entries>(data_);
  for (Entry& entry : all) {
    if (entry.key == key) {
      entry.value = std::move(value);
      return;
    }
  }
  all.push_back({std::move(key), std::move(value)});
}

// The pointer refers to storage inside this dict and is null when the key is absent. Keys match by
// operator==, so looking up 1 also finds a key True or 1.0.
const PyValue* PyValue::find(const PyValue& key) const {
  for (const Entry& entry : entries()) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

// Matches string keys only, and spares the caller from building a PyValue for the lookup.
const PyValue* PyValue::find(std::string_view key) const {
  for (const Entry& entry : entries()) {
    if (entry.key.isStr() && entry.key.asStr() == key) return &entry.value;
  }
  return nullptr;
}

bool operator==(const PyValue& left, const PyValue& right) {
  // Numbers are settled before the kinds are compared, because a bool, an int and a float can be
  // equal to one another. A number never equals a non-number.
  if (isNumeric(left) || isNumeric(right)) {
    return isNumeric(left) && isNumeric(right) && numbersEqual(left, right);
  }
  if (left.kind() != right.kind()) return false;
  switch (left.kind()) {
    case PyValue::Kind::kNone:
      return true;
    case PyValue::Kind::kStr:
      return left.asStr() == right.asStr();
    case PyValue::Kind::kList:
    case PyValue::Kind::kTuple:
      // Compares item by item in order, coming back to this operator for each pair. A list and a
      // tuple with the same items differ, since their kinds were compared above.
      return left.items() == right.items();
    case PyValue::Kind::kSet: {
      // Members of a set are distinct, so equal sizes plus every left member being found on the
      // right is enough; no second pass the other way is needed. Order does not matter.
      if (left.items().size() != right.items().size()) return false;
      for (const PyValue& member : left.items()) {
        bool present = false;
        for (const PyValue& other : right.items()) {
          if (member == other) {
            present = true;
            break;
          }
        }
        if (!present) return false;
      }
      return true;
    }
    case PyValue::Kind::kDict: {
      // Same reasoning as for sets: keys are distinct, so equal sizes and a match for each left
      // key settle it, whatever the order of entries.
      if (left.entries().size() != right.entries().size()) return false;
      for (const PyValue::Entry& entry : left.entries()) {
        const PyValue* other = right.find(entry.key);
        if (other == nullptr || !(*other == entry.value)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// ---- parser ----------------------------------------------------------------------------------

namespace {

bool isAsciiLetter(char character) {
  return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}
// Every byte of a non-ASCII character counts as part of a name, so a word such as é1 is read and
// reported whole. parseName sorts out non-ASCII white space afterwards.
bool isNameByte(char character) {
  return isAsciiLetter(character) || isAsciiDigit(character) || character == '_' ||
         static_cast<unsigned char>(character) >= 0x80;
}
// Used for messages only: these characters after or in place of a value suggest an expression,
// which earns a clearer error than a generic one. Signs and dots that belong to numbers are taken
// before this is asked.
bool isOperator(char character) {
  return std::string_view("+-*/%@&|^~<>=!.").find(character) != std::string_view::npos;
}
// Returns -1 for anything that is not a hex digit, including the '\0' that peek gives at the end
// of the text.
int hexValue(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  return -1;
}

// One object parses one text. It holds a view, so the text must outlive the parser; the values it
// returns own their strings. Before reading a token, methods expect pos_ at its first character,
// and they leave it just past what they consumed.
class LiteralParser {
 public:
  explicit LiteralParser(std::string_view text) : text_(text) {}

  PyValue parseAll() {
    // Checked before anything else, because string bodies are copied byte by byte and messages
    // step through the text by whole characters.
    if (!isValidUtf8(text_)) throw Error("解析字面量失败：文本不是有效的 UTF-8");
    skipSpace();
    if (atEnd()) throw Error("解析字面量失败：文本是空的");
    PyValue value = parseValue(0);
    skipSpace();
    if (!atEnd()) {
      // For 1 + 2 the value 1 is complete and '+' is left over; the message then speaks of an
      // operator instead of surplus text.
      if (isOperator(peek())) failOperator();
      fail(pos_, "字面量之后还有多余的内容“" + excerpt(pos_) + "”");
    }
    return value;
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  // Looking past the end gives '\0' instead of reading out of bounds, so most tests need no atEnd
  // of their own. Where running out of text deserves its own message, atEnd is asked explicitly.
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }

  // Takes a byte offset but reports a character position counted from 1, so that a Chinese
  // character before the fault counts once and not as three bytes.
  [[noreturn]] void fail(std::size_t at, const std::string& cause) const {
    throw Error("解析字面量失败：第 " + std::to_string(codePointLength(text_.substr(0, at)) + 1) +
                " 个字符处" + cause);
  }
  [[noreturn]] void failOperator() const {
    fail(pos_, std::string("有运算符“") + peek() + "”，字面量中不能有运算");
  }
  // Up to 20 characters of the text from `at`, within its line, for messages.
  std::string excerpt(std::size_t at) const {
    std::size_t end = at;
    for (int count = 0;
         count < 20 && end < text_.size() && text_[end] != '\n' && text_[end] != '\r'; ++count) {
      decodeUtf8(text_, end);
    }
    std::string result(text_.substr(at, end - at));
    if (end < text_.size()) result += "…";
    return result;
  }

  void skipSpace() {
    while (!atEnd()) {
      const char character = peek();
      if (character == ' ' || character == '\t' || character == '\n' || character == '\r' ||
          character == '\f' || character == '\v') {
        ++pos_;
      } else if (character == '#') {
        while (!atEnd() && peek() != '\n' && peek() != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  // Bounds the recursion, so deeply nested brackets end in an error instead of exhausting the
  // stack. Plain parentheses count as a level too, although they add nothing to the result.
  void enter(int depth) const {
    if (depth > kPyLiteralMaxDepth) {
      fail(pos_, "嵌套超过 " + std::to_string(kPyLiteralMaxDepth) + " 层");
    }
  }

  // Decides from the first character which method reads the value. Only brackets raise the depth,
  // and each bracket method checks it through enter before going further.
  PyValue parseValue(int depth) {
    skipSpace();
    if (atEnd()) fail(pos_, "缺少值，文本已结束");
    const char character = peek();
    if (character == '[') return parseList(depth + 1);
    if (character == '(') return parseParenthesis(depth + 1);
    if (character == '{') return parseBrace(depth + 1);
    if (character == '\'' || character == '"') return parseStrings();
    if (character == '-' || character == '+') return parseSigned();
    // A dot starts a number only when a digit follows: .5 is read as 0.5, while a lone dot falls
    // through to the operator message.
    if (isAsciiDigit(character) || (character == '.' && isAsciiDigit(peek(1)))) return parseNumber(false);
    if (isNameByte(character)) {
      // The prefix test comes before names, otherwise u'abc' would be read as the name u.
      if (stringPrefixLength() > 0) return parseStrings();
      return parseName();
    }
    if (isOperator(character)) failOperator();
    fail(pos_, "有意外的字符“" + excerpt(pos_).substr(0, 1) + "”");
  }

  // Parses the values of a list, tuple or set up to `close`; pos_ is past the opening bracket or
  // the first member and its comma.
  void parseMembers(PyValue::Items& items, char close, std::size_t open, int depth,
                    const char* what) {
    while (true) {
      skipSpace();
      // Points at the opening bracket, which is more useful than the end of the text when a
      // bracket was left open far above.
      if (atEnd()) fail(open, std::string("的") + what + "没有结束，缺少“" + close + "”");
      if (peek() == close) {
        ++pos_;
        return;
      }
      items.push_back(parseValue(depth));
      skipSpace();
      // A comma may be followed directly by the closing bracket, so [1, 2,] is accepted. In [1,,2]
      // the second comma reaches parseValue and fails as an unexpected character. At the end of
      // the text nothing is thrown here; the next round reports the missing bracket.
      if (peek() == ',') {
        ++pos_;
      } else if (!atEnd() && peek() != close) {
        expected(std::string("“,”或“") + close + "”");
      }
    }
  }

  [[noreturn]] void expected(const std::string& what) const {
    if (isOperator(peek())) failOperator();
    fail(pos_, "应为" + what + "，却是“" + excerpt(pos_) + "”");
  }

  PyValue parseList(int depth) {
    enter(depth);
    const std::size_t open = pos_++;
    PyValue::Items items;
    parseMembers(items, ']', open, depth, "列表");
    return PyValue::list(std::move(items));
  }

  PyValue parseParenthesis(int depth) {
    enter(depth);
    const std::size_t open = pos_++;
    skipSpace();
    if (peek() == ')') {
      ++pos_;
      return PyValue::tuple();
    }
    if (atEnd()) fail(open, "的括号没有结束，缺少“)”");
    PyValue first = parseValue(depth);
    skipSpace();
    if (peek() == ')') {  // a value in parentheses, not a tuple
      ++pos_;
      return first;
    }
    if (atEnd()) fail(open, "的括号没有结束，缺少“)”");
    if (peek() != ',') expected("“,”或“)”");
    // The comma makes the tuple: (1) was returned above as the plain value 1, whereas (1,) gets
    // here and becomes a tuple of one.
    ++pos_;
    PyValue::Items items;
    items.push_back(std::move(first));
    parseMembers(items, ')', open, depth, "元组");
    return PyValue::tuple(std::move(items));
  }

  PyValue parseBrace(int depth) {
    enter(depth);
    const std::size_t open = pos_++;
    skipSpace();
    if (peek() == '}') {
      ++pos_;
      // Empty braces are a dict, as in Python; the empty set is spelled set() and handled by
      // parseName.
      return PyValue::dict();
    }
    if (atEnd()) fail(open, "的大括号没有结束，缺少“}”");
    // Remembered so that an unhashable first member or key is reported at its own place.
    const std::size_t firstAt = pos_;
    PyValue first = parseValue(depth);
    skipSpace();
    // Only what follows the first value tells a set from a dict, so that value is parsed before
    // the choice and then used as member or key.
    if (peek() != ':') {  // a set
      if (!first.isHashable()) fail(firstAt, std::string("的 ") + first.typeName() + " 不能作为集合的成员");
      if (atEnd()) fail(open, "的集合没有结束，缺少“}”");
      if (peek() != ',' && peek() != '}') expected("“:”、“,”或“}”");
      if (peek() == ',') ++pos_;
      PyValue::Items items;
      items.push_back(std::move(first));
      while (true) {
        skipSpace();
        if (atEnd()) fail(open, "的集合没有结束，缺少“}”");
        if (peek() == '}') {
          ++pos_;
          break;
        }
        const std::size_t memberAt = pos_;
        items.push_back(parseValue(depth));
        // PyValue::set makes the same check, but its error has no position. Checking each member
        // as it is read lets the message point at it.
        if (!items.back().isHashable()) {
          fail(memberAt, std::string("的 ") + items.back().typeName() + " 不能作为集合的成员");
        }
        skipSpace();
        if (peek() == ',') {
          ++pos_;
        } else if (!atEnd() && peek() != '}') {
          expected("“,”或“}”");
        }
      }
      return PyValue::set(std::move(items));
    }

    PyValue::Entries entries;
    std::size_t keyAt = firstAt;
    PyValue key = std::move(first);
    while (true) {
      // Runs at the top of each round, with pos_ on the colon: for the first key because the set
      // branch was not taken, for later ones because of the check at the end of the loop.
      if (!key.isHashable()) fail(keyAt, std::string("的 ") + key.typeName() + " 不能作为字典的键");
      ++pos_;  // the colon
      PyValue value = parseValue(depth);
      entries.push_back({std::move(key), std::move(value)});
      skipSpace();
      if (atEnd()) fail(open, "的字典没有结束，缺少“}”");
      if (peek() == ',') {
        ++pos_;
        skipSpace();
      } else if (peek() != '}') {
        expected("“,”或“}”");
      }
      if (atEnd()) fail(open, "的字典没有结束，缺少“}”");
      if (peek() == '}') {
        ++pos_;
        break;
      }
      keyAt = pos_;
      // key was moved from when its entry was stored, so it has to be given a new value before the
      // loop comes round again.
      key = parseValue(depth);
      skipSpace();
      if (peek() != ':') expected("“:”");
    }
    return PyValue::dict(std::move(entries));
  }

  // The sign is passed on to parseNumber instead of being applied afterwards, because the most
  // negative 64-bit integer has no positive counterpart. White space after the sign is allowed, so
  // "- 5" is -5; a second sign, as in --5, is rejected.
  PyValue parseSigned() {
    const std::size_t signAt = pos_;
    const bool negative = peek() == '-';
    ++pos_;
    skipSpace();
    if (isAsciiDigit(peek()) || (peek() == '.' && isAsciiDigit(peek(1)))) return parseNumber(negative);
    fail(signAt, std::string("的“") + text_[signAt] + "”后面不是数字，字面量中不能有运算");
  }

  // Digits with single underscores between them, appended to `digits` without the underscores.
  void readDigits(std::string& digits) {
    while (isAsciiDigit(peek())) {
      digits.push_back(peek());
      ++pos_;
      if (peek() == '_') {
        // An underscore needs a digit on both sides: 1_000 gives "1000", while 1_ and 1__0 are
        // refused.
        if (!isAsciiDigit(peek(1))) fail(pos_, "的数字中下划线的位置不对");
        ++pos_;
      }
    }
  }

  PyValue parseNumber(bool negative) {
    const std::size_t start = pos_;
    if (peek() == '0' && std::string_view("xXoObB").find(peek(1)) != std::string_view::npos &&
        peek(1) != '\0') {
      fail(start, "是十六进制、八进制或二进制数，只接受十进制数");
    }
    std::string integerDigits;
    std::string fractionDigits;
    std::string exponent;
    bool isFloat = false;
    readDigits(integerDigits);
    if (peek() == '.') {
      isFloat = true;
      ++pos_;
      readDigits(fractionDigits);
    }
    if (peek() == 'e' || peek() == 'E') {
      isFloat = true;
      ++pos_;
      if (peek() == '+' || peek() == '-') exponent.push_back(text_[pos_++]);
      if (!isAsciiDigit(peek()))
        fail(start, "的数字“" + boundedExcerpt(text_.substr(start, pos_ - start)) + "”指数不完整");
      readDigits(exponent);
    }
    if (peek() == 'j' || peek() == 'J') fail(start, "是复数，不接受复数");
    // A number must end at a character that cannot continue it. This catches 12abc and 1.2.3, and
    // the loop gathers the whole word for the message.
    if (isNameByte(peek()) || peek() == '.') {
      std::size_t end = pos_;
      while (end < text_.size() && (isNameByte(text_[end]) || text_[end] == '.')) ++end;
      fail(start, "的数字写法无效“" + boundedExcerpt(text_.substr(start, end - start)) + "”");
    }

    if (!isFloat) {
      // Leading zeros are refused only for integers that are not zero: 007 fails, 00 is 0, and the
      // float 007.5 is accepted because this branch is not taken.
      if (integerDigits.size() > 1 && integerDigits[0] == '0' &&
          integerDigits.find_first_not_of('0') != std::string::npos) {
        fail(start, "的整数以 0 开头，这种写法不被接受");
      }
      // The negative side reaches one further than the positive one, so the limit depends on the
      // sign.
      const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
      std::uint64_t magnitude = 0;
      for (const char digit : integerDigits) {
        const auto value = static_cast<std::uint64_t>(digit - '0');
        // Tests before multiplying, so magnitude cannot overflow. With the positive limit, after
        // 922337203685477580 a digit 7 still fits, but for 8 the right side becomes
        // 922337203685477579 and the number is refused.
        if (magnitude > (limit - value) / 10) {
          fail(start, "的整数超出 64 位整数的范围");
        }
        magnitude = magnitude * 10 + value;
      }
      if (negative) {
        // The magnitude 2^63 does not fit in int64_t and cannot be negated there, so this one
        // value is named directly.
        return PyValue::integer(magnitude == 9223372036854775808ull
                                    ? INT64_MIN
                                    : -static_cast<std::int64_t>(magnitude));
      }
      return PyValue::integer(static_cast<std::int64_t>(magnitude));
    }

    // Rebuilt without underscores and with a digit on each side of the dot: "1." becomes "1.0" and
    // ".5e3" becomes "0.5e3".
    std::string cleaned = (integerDigits.empty() ? "0" : integerDigits) + "." +
                          (fractionDigits.empty() ? "0" : fractionDigits);
    if (!exponent.empty()) cleaned += "e" + exponent;
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(cleaned.data(), cleaned.data() + cleaned.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
      // Too large gives inf and too small 0.0, as Python's float parsing does. The decimal
      // exponent of the leading non-zero digit decides which.
      long long leading = 0;
      const std::size_t firstNonZero = (integerDigits + fractionDigits).find_first_not_of('0');
      // For 0.001 the first non-zero digit is at index 3 of "0001", so leading is 1 - 1 - 3 = -3.
      // Adding the written exponent gives the true size: 1e400 yields 400 and infinity, 1e-400
      // yields -400 and zero.
      leading = static_cast<long long>(integerDigits.size()) - 1 -
                static_cast<long long>(firstNonZero == std::string::npos ? 0 : firstNonZero);
      long long shift = 0;
      if (exponent.size() > 1 || (exponent.size() == 1 && isAsciiDigit(exponent[0]))) {
        const bool down = exponent[0] == '-';
        for (const char digit : exponent) {
          // Digits stop being taken once shift reaches 100000, which keeps an exponent of any
          // length from overflowing the sum.
          if (isAsciiDigit(digit) && shift < 100000) shift = shift * 10 + (digit - '0');
        }
        if (down) shift = -shift;
      }
      value = leading + shift > 0 ? HUGE_VAL : 0.0;
    }
    // Negating the finished value keeps the sign of zero, so -0.0 stays negative zero.
    return PyValue::real(negative ? -value : value);
  }

  // Length of a string prefix (u, r, b, f and their pairs, any case) followed by a quote at pos_,
  // or 0 when pos_ does not start a prefixed string.
  std::size_t stringPrefixLength() const {
    std::size_t length = 0;
    while (length < 2 && isAsciiLetter(peek(length))) ++length;
    if (length == 0 || (peek(length) != '\'' && peek(length) != '"')) return 0;
    for (std::size_t index = 0; index < length; ++index) {
      // Letters before a quote that are not prefix letters give 0, so the word is reported as a
      // name and not as a string with a forbidden prefix.
      if (std::string_view("uUrRbBfF").find(peek(index)) == std::string_view::npos) return 0;
    }
    return length;
  }

  PyValue parseStrings() {
    std::string value;
    while (true) {
      const std::size_t prefix = stringPrefixLength();
      if (prefix > 0) {
        const std::string letters(text_.substr(pos_, prefix));
        // Of the prefixes recognised, only u changes nothing about the string, so it is the only
        // one let through; the others are named in the message.
        if (letters != "u" && letters != "U") {
          fail(pos_, "是带“" + letters + "”前缀的字符串（原始字符串、字节串或 f 字符串），不被接受");
        }
        pos_ += prefix;
      }
      parseOneString(value);
      const std::size_t after = pos_;
      skipSpace();
      if (peek() == '\'' || peek() == '"' || stringPrefixLength() > 0) continue;  // 'a' 'b' is 'ab'
      // No further string follows, so the white space and comments just skipped are given back and
      // pos_ stands right after the closing quote.
      pos_ = after;
      return PyValue::str(std::move(value));
    }
  }

  void parseOneString(std::string& out) {
    const std::size_t start = pos_;
    const char quote = peek();
    // Three quotes in a row open a long string. The empty string '' has only two, so it opens with
    // one quote and closes at once.
    const bool triple = peek(1) == quote && peek(2) == quote;
    pos_ += triple ? 3 : 1;
    while (true) {
      if (atEnd()) fail(start, "的字符串没有结束，缺少结束的引号");
      const char character = peek();
      if (character == quote) {
        if (!triple) {
          ++pos_;
          return;
        }
        if (peek(1) == quote && peek(2) == quote) {
          pos_ += 3;
          return;
        }
        // One or two quotes inside a triple-quoted string are ordinary text; only three in a row
        // end it.
        out.push_back(character);
        ++pos_;
      } else if (character == '\n' || character == '\r') {
        if (!triple) fail(start, "的字符串没有结束，缺少结束的引号");
        out.push_back('\n');  // line breaks in a triple-quoted text read as \n
        pos_ += (character == '\r' && peek(1) == '\n') ? 2 : 1;
      } else if (character == '\0') {
        fail(pos_, "有空字符（U+0000），文本中不能有空字符");
      } else if (character == '\\') {
        parseEscape(out, start);
      } else {
        // Copies single bytes, which is enough for multi-byte characters as well: in UTF-8 none of
        // their bytes can be mistaken for a quote, a backslash or a line break.
        out.push_back(character);
        ++pos_;
      }
    }
  }

  // Requires exactly count digits. The callers ask for at most 8, which just fills the 32 bits of
  // value.
  std::uint32_t readHex(std::size_t count, std::size_t escapeAt, char letter) {
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < count; ++index) {
      const int digit = hexValue(peek());
      if (digit < 0) {
        fail(escapeAt, std::string("的转义 \\") + letter + " 后需要 " + std::to_string(count) +
                           " 位十六进制数字");
      }
      value = value * 16 + static_cast<std::uint32_t>(digit);
      ++pos_;
    }
    return value;
  }

  void appendCodePoint(std::string& out, std::uint32_t codePoint, std::size_t escapeAt) {
    if (codePoint > 0x10FFFF) fail(escapeAt, "的转义超出 Unicode 范围");
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
      fail(escapeAt, "的转义是单独的代理码点，无法作为文本保存");
    }
    appendUtf8(out, codePoint);
  }

  // On entry pos_ is on the backslash. Errors in the escape point there, but an unfinished string
  // is reported at its opening, as elsewhere.
  void parseEscape(std::string& out, std::size_t stringStart) {
    const std::size_t escapeAt = pos_;
    ++pos_;
    if (atEnd()) fail(stringStart, "的字符串没有结束，缺少结束的引号");
    const char letter = peek();
    ++pos_;
    switch (letter) {
      case '\n': return;  // a backslash at the end of a line joins the lines
      case '\r':
        if (peek() == '\n') ++pos_;
        return;
      case '\\': out.push_back('\\'); return;
      case '\'': out.push_back('\''); return;
      case '"': out.push_back('"'); return;
      case 'a': out.push_back('\a'); return;
      case 'b': out.push_back('\b'); return;
      case 'f': out.push_back('\f'); return;
      case 'n': out.push_back('\n'); return;
      case 'r': out.push_back('\r'); return;
      case 't': out.push_back('\t'); return;
      case 'v': out.push_back('\v'); return;
      case 'x': appendCodePoint(out, readHex(2, escapeAt, 'x'), escapeAt); return;
      case 'u': appendCodePoint(out, readHex(4, escapeAt, 'u'), escapeAt); return;
      case 'U': appendCodePoint(out, readHex(8, escapeAt, 'U'), escapeAt); return;
      case 'N': {
        const std::size_t close = text_.find('}', pos_);
        if (peek() != '{' || close == std::string_view::npos) {
          fail(escapeAt, "的转义 \\N 后需要 {字符名}");
        }
        std::string name = asciiUpper(text_.substr(pos_ + 1, close - pos_ - 1));
        pos_ = close + 1;
        UErrorCode status = U_ZERO_ERROR;
        UChar32 found = u_charFromName(U_UNICODE_CHAR_NAME, name.c_str(), &status);
        if (U_FAILURE(status)) {
          // ICU functions do nothing when handed a status that already holds a failure, so it must
          // be reset before the alias lookup.
          status = U_ZERO_ERROR;
          found = u_charFromName(U_CHAR_NAME_ALIAS, name.c_str(), &status);
        }
        if (U_FAILURE(status) || found < 0) fail(escapeAt, "的字符名“" + boundedExcerpt(name) + "”不存在");
        appendCodePoint(out, static_cast<std::uint32_t>(found), escapeAt);
        return;
      }
      default:
        break;
    }
    if (letter >= '0' && letter <= '7') {
      std::uint32_t value = static_cast<std::uint32_t>(letter - '0');
      // Takes at most two more octal digits: \101 goes 1, 8, 65 and gives A, while in \1012 the
      // final 2 is ordinary text.
      for (int more = 0; more < 2 && peek() >= '0' && peek() <= '7'; ++more) {
        value = value * 8 + static_cast<std::uint32_t>(text_[pos_++] - '0');
      }
      appendCodePoint(out, value, escapeAt);
      return;
    }
    // Any other character: the backslash stays and the character is read as usual.
    out.push_back('\\');
    // Steps back so that parseOneString reads the character itself: \d yields a backslash and d,
    // and a non-ASCII character is copied from its first byte.
    --pos_;
  }

  PyValue parseName() {
    const std::size_t start = pos_;
    while (!atEnd() && isNameByte(peek())) {
      if (static_cast<unsigned char>(peek()) >= 0x80) {
        std::size_t next = pos_;
        // Stops at Unicode white space without consuming it. If that is the first character, the
        // name stays empty and the branch below reports the code point, since such a space is
        // invisible in a message.
        if (isPySpace(decodeUtf8(text_, next))) break;
        pos_ = next;
      } else {
        ++pos_;
      }
    }
    const std::string_view name = text_.substr(start, pos_ - start);
    if (name.empty()) {  // a non-ASCII white space such as U+3000 outside a string
      std::size_t next = start;
      const std::uint32_t codePoint = decodeUtf8(text_, next);
      std::string shown;
      appendUtf8(shown, codePoint);
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(codePoint));
      fail(start, "有意外的字符“" + shown + "”（" + code + "）");
    }
    if (name == "None") return PyValue();
    if (name == "True") return PyValue::boolean(true);
    if (name == "False") return PyValue::boolean(false);
    const std::size_t after = pos_;
    skipSpace();
    if (peek() == '(') {
      // set() is the one call accepted, because an empty set has no other spelling. Anything
      // between the parentheses falls through to the error about calls.
      if (name == "set") {
        ++pos_;
        skipSpace();
        if (peek() == ')') {
          ++pos_;
          return PyValue::set();
        }
      }
      fail(start, "是函数调用“" + boundedExcerpt(name) + "(…)”，字面量中不能有调用（空集合 set() 除外）");
    }
    pos_ = after;
    fail(start, "是名称“" + boundedExcerpt(name) + "”，字面量中只能有 True、False、None 这几个词");
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// ---- writer ----------------------------------------------------------------------------------

bool isPrintable(std::uint32_t codePoint) {
  // The plain space has to be let through first, because it belongs to the same category as the
  // wide and no-break spaces rejected below.
  if (codePoint == ' ') return true;
  switch (u_charType(static_cast<UChar32>(codePoint))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void appendHexEscape(std::string& out, char letter, std::uint32_t value, int digits) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('\\');
  out.push_back(letter);
  // Emits the highest hex digit first: for 0xA0 with 2 digits the shifts are 4 and 0, giving \xa0.
  // Leading zeros are kept, so the width is fixed.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHex[(value >> shift) & 0xF]);
}

void writeRepr(std::string& out, const PyValue& value, const PyReprOptions& options) {
  switch (value.kind()) {
    case PyValue::Kind::kNone: out += "None"; return;
    case PyValue::Kind::kBool: out += value.asBool() ? "True" : "False"; return;
    case PyValue::Kind::kInt: out += std::to_string(value.asInt()); return;
    case PyValue::Kind::kFloat: out += floatRepr(value.asFloat()); return;
    case PyValue::Kind::kStr:
      out += options.singleQuotedStrs ? quotedStr(value.asStr(), '\'') : pyStrRepr(value.asStr());
      return;
    case PyValue::Kind::kList:
    case PyValue::Kind::kTuple:
    case PyValue::Kind::kSet: {
      const PyValue::Items& items = value.items();
      // Written as braces, an empty set would read back as a dict.
      if (value.isSet() && items.empty()) {
        out += "set()";
        return;
      }
      const char open = value.isList() ? '[' : value.isTuple() ? '(' : '{';
      const char close = value.isList() ? ']' : value.isTuple() ? ')' : '}';
      out.push_back(open);
      for (std::size_t index = 0; index < items.size(); ++index) {
        if (index > 0) out += options.itemSeparator;
        writeRepr(out, items[index], options);
      }
      // Without this comma a tuple of one would be written (1), which reads back as the bare
      // value. The separator from the options is not used here.
      if (value.isTuple() && items.size() == 1) out.push_back(',');
      out.push_back(close);
      return;
    }
    case PyValue::Kind::kDict: {
      out.push_back('{');
      bool first = true;
      // Entries are written in stored order, so equal dicts filled in a different order give
      // different texts.
      for (const PyValue::Entry& entry : value.entries()) {
        if (!first) out += options.itemSeparator;
        first = false;
        writeRepr(out, entry.key, options);
        out += options.dictColon;
        writeRepr(out, entry.value, options);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

PyValue parsePyLiteral(std::string_view text) { return LiteralParser(text).parseAll(); }

std::string pyRepr(const PyValue& value, const PyReprOptions& options) {
  std::string out;
  writeRepr(out, value, options);
  return out;
}

std::string pyStrRepr(std::string_view text) {
  const bool hasSingle = text.find('\'') != std::string_view::npos;
  const bool hasDouble = text.find('"') != std::string_view::npos;
  // Python's choice of quote: single unless the text has single quotes and no double ones. it's is
  // put in double quotes; a text with both kinds gets single quotes, and quotedStr escapes those
  // inside.
  return quotedStr(text, hasSingle && !hasDouble ? '"' : '\'');
}

std::string quotedStr(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back(quote);
  for (std::size_t offset = 0; offset < text.size();) {
    const std::size_t start = offset;
    std::uint32_t codePoint = decodeUtf8(text, offset);
    if (codePoint == 0xFFFD && offset - start == 1) {
      // A byte that is not UTF-8, as surrogateescape decoding holds it.
      appendHexEscape(out, 'u', 0xDC00 + static_cast<unsigned char>(text[start]), 4);
      continue;
    }
    // Only the quote in use is escaped; the other kind needs no backslash and is copied as it is.
    if (codePoint == static_cast<std::uint32_t>(quote) || codePoint == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(codePoint));
    } else if (codePoint == '\t') {
      out += "\\t";
    } else if (codePoint == '\n') {
      out += "\\n";
    } else if (codePoint == '\r') {
      out += "\\r";
    } else if (codePoint < 0x20 || codePoint == 0x7F) {
      appendHexEscape(out, 'x', codePoint, 2);
    } else if (codePoint < 0x7F || isPrintable(codePoint)) {
      out.append(text, start, offset - start);
    } else if (codePoint <= 0xFF) {
      appendHexEscape(out, 'x', codePoint, 2);
    } else if (codePoint <= 0xFFFF) {
      appendHexEscape(out, 'u', codePoint, 4);
    } else {
      appendHexEscape(out, 'U', codePoint, 8);
    }
  }
  out.push_back(quote);
  return out;
}

}  // namespace veltora::text
