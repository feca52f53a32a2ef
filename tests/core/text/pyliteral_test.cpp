/*
 * Checks the reader of Python literals and the writer of their repr against each other and against
 * fixed text. Accepted literals go from text to PyValue and back, and the written form is read
 * once more; rejected ones must throw Error with a message that names the cause. Values built in
 * code reach the writer without the reader, which covers what no literal can express, such as nan.
 * Equality and the handling of duplicates get tables of their own, because the round trips rely on
 * them.
 */
#include "core/text/pyliteral.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/platform/error.h"

namespace veltora::text {
namespace pyliteral_test {

using ::testing::HasSubstr;

// Each text is read and written back; the second column is what Python's repr() writes for the
// value that ast.literal_eval reads from the first.
TEST(PyLiteral, ReadsAndWritesAsPythonDoes) {
  // Some rows fix a rule that is easy to lose. "-0" is an integer and drops its sign, while "-0.0"
  // keeps it. An unknown escape such as \d keeps its backslash, which is then doubled on output.
  // Keys that compare equal share one entry: {1: 'a', 1.0: 'b', True: 'c'} keeps the first key, 1,
  // and the last value, 'c'.
  const struct {
    const char* text;
    const char* repr;
  } cases[] = {
      {"None", "None"},
      {"True", "True"},
      {"False", "False"},
      {"0", "0"},
      {"-0", "0"},
      {"42", "42"},
      {"-17", "-17"},
      {"+5", "5"},
      {"- 3", "-3"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"1_000_000", "1000000"},
      {"00", "0"},
      {"3.0", "3.0"},
      {"-2.5", "-2.5"},
      {"0.1", "0.1"},
      {".5", "0.5"},
      {"1.", "1.0"},
      {"1e5", "100000.0"},
      {"1E-05", "1e-05"},
      {"1.5e16", "1.5e+16"},
      {"1e16", "1e+16"},
      {"1e400", "inf"},
      {"-1e400", "-inf"},
      {"1e-400", "0.0"},
      {"5e-324", "5e-324"},
      {"-0.0", "-0.0"},
      {"0.1e1_0", "1000000000.0"},
      {"'abc'", "'abc'"},
      {"\"abc\"", "'abc'"},
      {"'a\"b'", "'a\"b'"},
      {"\"a'b\"", "\"a'b\""},
      {"'a\\'b\"c'", "'a\\'b\"c'"},
      {"\"a\\\"b'c\"", "'a\"b\\'c'"},
      {"'\\\\'", "'\\\\'"},
      {"'''a\nb'''", "'a\\nb'"},
      {"\"\"\"x\"y'z\"\"\"", "'x\"y\\'z'"},
      {"'tab\\there'", "'tab\\there'"},
      {"'\\n\\r\\t\\x00\\x7f'", "'\\n\\r\\t\\x00\\x7f'"},
      {"'\\a\\b\\f\\v'", "'\\x07\\x08\\x0c\\x0b'"},
      {"'\\101\\7\\0'", "'A\\x07\\x00'"},
      {"'\\x41\\u4e2d\\U0001F600'", "'A中😀'"},
      {"'\\N{BULLET}\\N{LATIN SMALL LETTER E WITH ACUTE}'", "'•é'"},
      {"'\\d\\w\\.'", "'\\\\d\\\\w\\\\.'"},
      {"'a\\\nb'", "'ab'"},
      {"'头痛；恶心'", "'头痛；恶心'"},
      {"'\\u3000\\xa0\\u200b\\ufeff\\x85\\xad\\u2028'", "'\\u3000\\xa0\\u200b\\ufeff\\x85\\xad\\u2028'"},
      {"'\\U000e0001\\ue000'", "'\\U000e0001\\ue000'"},
      {"u'x'", "'x'"},
      {"'a' 'b'", "'ab'"},
      {"'a' \"b\" '''c'''", "'abc'"},
      {"[]", "[]"},
      {"[1, 2, 3]", "[1, 2, 3]"},
      {"[1, 2, 3,]", "[1, 2, 3]"},
      {"[ 1 ,\n  2 ]", "[1, 2]"},
      {"()", "()"},
      {"(1,)", "(1,)"},
      {"(1, 2)", "(1, 2)"},
      {"(1)", "1"},
      {"((1, 2),)", "((1, 2),)"},
      {"{}", "{}"},
      {"{'a': 1, 'b': [1, 2]}", "{'a': 1, 'b': [1, 2]}"},
      {"{'a': 1,}", "{'a': 1}"},
      {"{(1, 2): 'x', ('a',): None}", "{(1, 2): 'x', ('a',): None}"},
      {"{1, 2, 3}", "{1, 2, 3}"},
      {"{3, 1, 2}", "{3, 1, 2}"},  // sets keep the order of insertion
      {"{1,}", "{1}"},
      {"set()", "set()"},
      {"set( )", "set()"},
      {"{1, 1.0, True}", "{1}"},
      {"{1: 'a', 1.0: 'b', True: 'c'}", "{1: 'c'}"},
      {"{'a': 1, 'b': 2, 'a': 3}", "{'a': 3, 'b': 2}"},
      {"{'settingdir': 0}", "{'settingdir': 0}"},
      {"{\"settingdir\": 0}", "{'settingdir': 0}"},
      {"{'settingdir': 'C:\\\\Users\\\\anna'}", "{'settingdir': 'C:\\\\Users\\\\anna'}"},
      {"{'grouped':['伤害', 'SOC']}", "{'grouped': ['伤害', 'SOC']}"},
      {"{'grouped':['伤害'], 'custom_pivot':{'报告编码': '性别'}}", "{'grouped': ['伤害'], 'custom_pivot': {'报告编码': '性别'}}"},
      {"{'grouped':['上市许可持有人名称','产品类别','产品名称','注册证编号/曾用注册证编号']}", "{'grouped': ['上市许可持有人名称', '产品类别', '产品名称', '注册证编号/曾用注册证编号']}"},
      {"{'方法': ['复制合并'], '作用列': [\"['a', 'b']\"], '参数': [\"{'new_column_name': 'ab', 'separator': ';'}\"]}", "{'方法': ['复制合并'], '作用列': [\"['a', 'b']\"], '参数': [\"{'new_column_name': 'ab', 'separator': ';'}\"]}"},
      {"{'guize': {'方法': ['批量规整'], '作用列': ['[]'], '参数': [\"{'guize': {'方法': [], '作用列': [], '参数': []}}\"]}}", "{'guize': {'方法': ['批量规整'], '作用列': ['[]'], '参数': [\"{'guize': {'方法': [], '作用列': [], '参数': []}}\"]}}"},
      {"[1, 2] # a comment", "[1, 2]"},
      {"{'a': [{'b': ({'c'},)}]}", "{'a': [{'b': ({'c'},)}]}"},
      {"[True, False, None, 1.5, -2, 'x']", "[True, False, None, 1.5, -2, 'x']"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const PyValue value = parsePyLiteral(c.text);
    EXPECT_EQ(pyRepr(value), c.repr);
    // Infinity is written as inf, which the reader takes for a name and rejects, so the rows for
    // 1e400 and -1e400 cannot be read back.
    if (std::string_view(c.repr).find("inf") == std::string_view::npos) {
      EXPECT_EQ(parsePyLiteral(pyRepr(value)), value);  // the written form reads back
      // Equality alone would let 1 turn into 1.0 or True, since these compare equal; comparing the
      // text again catches such a change of kind.
      EXPECT_EQ(pyRepr(parsePyLiteral(pyRepr(value))), c.repr);
    }
  }
}

TEST(PyLiteral, ValuesKeepTheirKinds) {
  const PyValue value = parsePyLiteral("{'a': [1, 2.0, True, None, 'x'], 'b': (), 'c': {1}}");
  ASSERT_TRUE(value.isDict());
  // The pointer is used without a check, so the literal above must contain 'a'. A key that is
  // absent gives nullptr, as the lookup of "z" below shows.
  const PyValue& list = *value.find("a");
  ASSERT_TRUE(list.isList());
  EXPECT_TRUE(list.items()[0].isInt());
  EXPECT_TRUE(list.items()[1].isFloat());
  EXPECT_TRUE(list.items()[2].isBool());
  EXPECT_TRUE(list.items()[3].isNone());
  EXPECT_EQ(list.items()[4].asStr(), "x");
  EXPECT_TRUE(value.find("b")->isTuple());
  EXPECT_TRUE(value.find("c")->isSet());
  EXPECT_EQ(value.find("z"), nullptr);
  // Parentheses alone only group; it takes a comma to make a tuple, so "(1)" is an integer.
  EXPECT_EQ(parsePyLiteral("(1)").kind(), PyValue::Kind::kInt);
  // 0.0 and -0.0 compare equal, so the sign has to be read from the bit itself.
  EXPECT_TRUE(std::signbit(parsePyLiteral("-0.0").asFloat()));
  // True equals the key 1 that is already there, so the second pair changes the value only and the
  // key stays an integer.
  EXPECT_EQ(parsePyLiteral("{1: 'a', True: 'b'}").entries()[0].key.kind(), PyValue::Kind::kInt);
}

TEST(PyLiteral, RejectsWhatIsNotALiteral) {
  // Positions in the messages count from 1 and name the opening quote: in "['a', 'b]" the string
  // that never ends starts at character 7. The integer limits differ by sign: 9223372036854775808
  // is out of range, yet the same digits after a minus sign are accepted in the table of valid
  // literals, so the range check must take the sign into account.
  const struct {
    // A std::string, because the last row has a zero byte in the middle; its length of 5 is given
    // so that the text is not cut there.
    std::string text;
    const char* cause;
  } cases[] = {
      {"", "空"},
      {"  \n ", "空"},
      {"'abc", "第 1 个字符处的字符串没有结束"},
      {"['a', 'b]", "第 7 个字符处的字符串没有结束"},
      {"'a\nb'", "没有结束"},
      {"'''abc''", "没有结束"},
      {"'\\x4'", "\\x 后需要 2 位十六进制数字"},
      {"'\\u12g4'", "\\u 后需要 4 位十六进制数字"},
      {"'\\U00110000'", "超出 Unicode 范围"},
      {"'\\ud800'", "代理码点"},
      {"'\\N{NO SUCH NAME}'", "NO SUCH NAME"},
      {"'\\N'", "\\N"},
      {"r'\\d'", "“r”前缀"},
      {"b'x'", "“b”前缀"},
      {"f'{x}'", "“f”前缀"},
      {"abc", "名称“abc”"},
      {"inf", "名称“inf”"},
      {"nan", "名称“nan”"},
      {"[1, nan]", "名称“nan”"},
      {"逐条查看", "名称“逐条查看”"},
      {"true", "名称“true”"},
      {"print('x')", "函数调用“print(…)”"},
      {"__import__('os').system('ls')", "函数调用"},
      {"set([1])", "函数调用“set(…)”"},
      {"dict()", "函数调用“dict(…)”"},
      {"1+1", "运算符“+”"},
      {"{'a': 1+1}", "运算符“+”"},
      {"[1, 2*3]", "运算符“*”"},
      {"--1", "“-”后面不是数字"},
      {"-True", "“-”后面不是数字"},
      {"-'a'", "“-”后面不是数字"},
      {"1 2", "多余的内容“2”"},
      {"{'a': 1} x", "多余的内容“x”"},
      {"[1, 2", "列表没有结束"},
      {"[1 2]", "应为“,”或“]”"},
      {"(1, 2", "元组没有结束"},
      {"(1 2)", "应为“,”或“)”"},
      {"{'a': 1", "字典没有结束"},
      {"{'a' 1}", "应为“:”、“,”或“}”"},
      {"{'a': 1, 'b'}", "应为“:”"},
      {"{1, 2", "集合没有结束"},
      {"[,]", "意外的字符“,”"},
      {"(,)", "意外的字符“,”"},
      {"{,}", "意外的字符“,”"},
      {"[1,,2]", "意外的字符“,”"},
      {"{**a}", "运算符“*”"},
      {"{[1]: 2}", "list 不能作为字典的键"},
      {"{(1, [2]): 3}", "tuple 不能作为字典的键"},
      {"{{}: 1}", "dict 不能作为字典的键"},
      {"{[1], 2}", "list 不能作为集合的成员"},
      {"{1, {2}}", "set 不能作为集合的成员"},
      {"9223372036854775808", "超出 64 位整数的范围"},
      {"-9223372036854775809", "超出 64 位整数的范围"},
      {"123456789012345678901234567890", "超出 64 位整数的范围"},
      {"01", "以 0 开头"},
      {"0x10", "十六进制"},
      {"1j", "复数"},
      {"1e", "指数不完整"},
      {"1.2.3", "数字写法无效“1.2.3”"},
      {"1abc", "数字写法无效“1abc”"},
      {"1__0", "下划线"},
      {"1_", "下划线"},
      {"\u3000{}", "意外的字符“\u3000”（U+3000）"},
      {"'\xff'", "UTF-8"},
      {std::string("'a\0b'", 5), "空字符"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      const PyValue value = parsePyLiteral(c.text);
      // Records the failure without leaving the loop, so the remaining rows still run.
      ADD_FAILURE() << "accepted as " << pyRepr(value);
    } catch (const Error& error) {
      // The common prefix is required of every rejection, whatever its cause.
      EXPECT_THAT(error.what(), HasSubstr("解析字面量失败："));
      EXPECT_THAT(error.what(), HasSubstr(c.cause));
    }
  }
}

TEST(PyLiteral, NestingIsLimited) {
  const auto nested = [](int depth, char open, char close) {
    return std::string(static_cast<std::size_t>(depth), open) +
           std::string(static_cast<std::size_t>(depth), close);
  };
  // The limit itself is still allowed; one level more is the first depth to be refused.
  EXPECT_NO_THROW(parsePyLiteral(nested(kPyLiteralMaxDepth, '[', ']')));
  EXPECT_NO_THROW(parsePyLiteral(nested(kPyLiteralMaxDepth, '(', ')')));
  // The very deep inputs would exhaust the call stack of a reader that recursed without a check.
  // The run of '{' is never closed, so the depth error has to come while the brackets are being
  // opened, before the end of the text is reached.
  for (const std::string& text : {nested(kPyLiteralMaxDepth + 1, '[', ']'),
                                  nested(kPyLiteralMaxDepth + 1, '(', ')'),
                                  nested(100000, '[', ']'), std::string(100000, '{')}) {
    try {
      parsePyLiteral(text);
      ADD_FAILURE() << "accepted " << text.size() << " brackets";
    } catch (const Error& error) {
      // The number is spelled out here, while the inputs above follow kPyLiteralMaxDepth, so a new
      // limit needs a change here too.
      EXPECT_THAT(error.what(), HasSubstr("嵌套超过 100 层"));
    }
  }
  // Depth counts brackets of every kind together.
  std::string mixed;
  // Each round opens a list and a dict, which makes 120 levels in all. Neither kind passes 60 by
  // itself, so separate counters would let this text through.
  for (int level = 0; level < 60; ++level) mixed += "[{'k': ";
  mixed += "1";
  // The closing brackets mirror the opening ones, so the text is well formed and depth is the one
  // reason left to reject it.
  for (int level = 0; level < 60; ++level) mixed += "}]";
  EXPECT_THROW(parsePyLiteral(mixed), Error);
}

TEST(PyStrRepr, QuotesAndEscapesAsPythonDoes) {
  const struct {
    std::string text;
    const char* repr;
  } cases[] = {
      {"abc", "'abc'"},
      {"", "''"},
      {"a'b", "\"a'b\""},
      {"a\"b", "'a\"b'"},
      {"a'b\"c", "'a\\'b\"c'"},
      {"C:\\Users\\anna", "'C:\\\\Users\\\\anna'"},
      {"/home/anna/veltora", "'/home/anna/veltora'"},
      {"l1\nl2\r\t", "'l1\\nl2\\r\\t'"},
      {std::string("\0\x01\x1f\x7f", 4), "'\\x00\\x01\\x1f\\x7f'"},
      {"注册证编号/曾用注册证编号（全角）、；", "'注册证编号/曾用注册证编号（全角）、；'"},
      {"é😀", "'é😀'"},
      {"\u3000\u00a0\u2028\u2029\u200b\ufeff\u0085\u00ad",
       "'\\u3000\\xa0\\u2028\\u2029\\u200b\\ufeff\\x85\\xad'"},
      {"\ue000\U000F0000\U000E0001", "'\\ue000\\U000f0000\\U000e0001'"},
      {"\u0378", "'\\u0378'"},    // unassigned
      {"a\xffz", "'a\\udcffz'"},  // a byte that is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(pyStrRepr(c.text), c.repr) << c.repr;
}

TEST(PyRepr, WritesBuiltValues) {
  PyValue record = PyValue::dict();
  record.setItem(PyValue::str("settingdir"), PyValue::integer(0));
  EXPECT_EQ(pyRepr(record), "{'settingdir': 0}");
  EXPECT_EQ(pyRepr(record).size(), 17u);
  record.setItem(PyValue::str("other"), PyValue::str("x"));
  // Setting a key that exists replaces its value in place, so 'settingdir' stays ahead of 'other'.
  // The new value contains a single quote, which turns its own quotes into double ones and leaves
  // the others alone.
  record.setItem(PyValue::str("settingdir"), PyValue::str("/home/anna/it's"));
  EXPECT_EQ(pyRepr(record), "{'settingdir': \"/home/anna/it's\", 'other': 'x'}");
  // The compact form of tags: no blank after the colon or between items, at any depth.
  PyValue tag = PyValue::dict();
  tag.setItem(PyValue::str("grouped"), PyValue::list({PyValue::str("产品名称"), PyValue::str("型号")}));
  tag.setItem(PyValue::str("n"), PyValue::tuple({PyValue::integer(1), PyValue::integer(2)}));
  EXPECT_EQ(pyRepr(tag, {.dictColon = ":", .itemSeparator = ","}), "{'grouped':['产品名称','型号'],'n':(1,2)}");

  // Without the trailing comma the text would read back as a plain string.
  EXPECT_EQ(pyRepr(PyValue::tuple({PyValue::str("a")})), "('a',)");
  EXPECT_EQ(pyRepr(PyValue::tuple()), "()");
  // An empty pair of braces already means a dict, so the empty set needs this form.
  EXPECT_EQ(pyRepr(PyValue::set()), "set()");
  EXPECT_EQ(pyRepr(PyValue::list()), "[]");
  EXPECT_EQ(pyRepr(PyValue::dict()), "{}");
  EXPECT_EQ(pyRepr(PyValue::real(3.0)), "3.0");
  EXPECT_EQ(pyRepr(PyValue::real(1e-05)), "1e-05");
  EXPECT_EQ(pyRepr(PyValue::real(std::numeric_limits<double>::infinity())), "inf");
  EXPECT_EQ(pyRepr(PyValue::real(std::nan(""))), "nan");
  EXPECT_EQ(pyRepr(PyValue::integer(INT64_MIN)), "-9223372036854775808");

  // The repeated key follows the same rule as in a literal: it keeps its first place and takes the
  // last value, 4.
  PyValue counts = PyValue::dict({{PyValue::str("头痛"), PyValue::integer(3)},
                                  {PyValue::str("恶心"), PyValue::real(2.5)},
                                  {PyValue::str("头痛"), PyValue::integer(4)}});
  EXPECT_EQ(pyRepr(counts), "{'头痛': 4, '恶心': 2.5}");

  // 2 and 2.0 are equal and count as one member, the first; the string "2" is a different value.
  PyValue members = PyValue::set({PyValue::integer(2), PyValue::real(2.0), PyValue::str("2")});
  EXPECT_TRUE(members.add(PyValue::integer(1)));
  // True equals the member 1 added just before, so the call reports false and the set is
  // unchanged.
  EXPECT_FALSE(members.add(PyValue::boolean(true)));
  EXPECT_EQ(pyRepr(members), "{2, '2', 1}");

  PyValue list = PyValue::list();
  list.append(PyValue::tuple({PyValue::integer(1), PyValue::none()}));
  EXPECT_EQ(pyRepr(list), "[(1, None)]");
}

TEST(PyValue, EqualityFollowsPython) {
  // The last two rows need an exact comparison of integer and float. 9007199254740993 is 2^53 + 1
  // and has no double of its own; converted, it would round to 9007199254740992 and wrongly seem
  // equal. In the same way 2^63 - 1 would round up to 2^63.
  const struct {
    const char* left;
    const char* right;
    bool equal;
  } cases[] = {
      {"1", "1.0", true},
      {"1", "True", true},
      {"0", "False", true},
      {"0.0", "-0.0", true},
      {"1", "'1'", false},
      {"None", "0", false},
      {"[1, 2]", "[1, 2]", true},
      {"[1, 2]", "(1, 2)", false},
      {"[1, 2]", "[2, 1]", false},
      {"{1, 2}", "{2, 1}", true},
      {"{'a': 1, 'b': 2}", "{'b': 2, 'a': 1}", true},
      {"{'a': 1}", "{'a': 1.0}", true},
      {"{'a': 1}", "{'a': 2}", false},
      {"{'a': 1}", "{'b': 1}", false},
      {"{}", "set()", false},
      {"9007199254740993", "9007199254740992.0", false},  // exact, not through double
      {"9223372036854775807", "9223372036854775808.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsePyLiteral(c.left) == parsePyLiteral(c.right), c.equal)
        << c.left << " " << c.right;
    // The sides are swapped because mixed kinds, such as an integer and a float, could be handled
    // differently depending on which comes first.
    EXPECT_EQ(parsePyLiteral(c.right) == parsePyLiteral(c.left), c.equal)
        << c.left << " " << c.right;
  }
  // Built directly, since the reader rejects nan as a name. As in IEEE arithmetic, nan does not
  // equal itself.
  EXPECT_FALSE(PyValue::real(std::nan("")) == PyValue::real(std::nan("")));
  // Lists and dicts are refused as keys and members here as well, so the rule holds for values
  // built in code and not just for parsed ones.
  EXPECT_THROW(PyValue::dict({{PyValue::list(), PyValue::none()}}), Error);
  EXPECT_THROW(PyValue::set({PyValue::dict()}), Error);
}

TEST(PyLiteral, LargeDictsKeepFirstPlaceAndLastValue) {
  std::string text = "{";
  // Writes 20000 pairs over 10000 keys, so every key comes twice: k0 first with 0 and again with
  // 10000. Scanning all earlier entries for each pair would take about a hundred million
  // comparisons. The comma left after the last pair is valid in a dict.
  for (int key = 0; key < 20000; ++key)
    text += "'k" + std::to_string(key % 10000) + "': " + std::to_string(key) + ", ";
  text += "}";
  const PyValue value = parsePyLiteral(text);
  ASSERT_EQ(value.entries().size(), 10000u);
  EXPECT_EQ(value.entries()[0].key.asStr(), "k0");
  EXPECT_EQ(value.entries()[0].value.asInt(), 10000);
  // The last entry is k9999, met first with 9999 and then with 19999.
  EXPECT_EQ(value.entries()[9999].value.asInt(), 19999);
}

TEST(PyRepr, SingleQuotedStrsOption) {
  PyReprOptions options;
  options.dictColon = ":";
  options.singleQuotedStrs = true;
  PyValue::Entries entries;
  // The string holds both kinds of quote, a backslash and a line break, so one value shows what is
  // escaped between single quotes: everything but the double quote.
  entries.push_back({PyValue::str("k"), PyValue::list({PyValue::str("a'b\\c\"d\n")})});
  const std::string written = pyRepr(PyValue::dict(std::move(entries)), options);
  EXPECT_EQ(written, "{'k':['a\\'b\\\\c\"d\\n']}");
  // The reader needs no blank after the colon, so the compact form still reads back to the same
  // string. The parsed value is a temporary that ends with this statement, so the pointer from
  // find is used within it and not kept.
  EXPECT_EQ(parsePyLiteral(written).find("k")->items().at(0).asStr(), "a'b\\c\"d\n");
}

}  // namespace pyliteral_test
}  // namespace veltora::text
