#include "workbench/rws/encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <tuple>

#include "core/platform/error.h"
#include "core/table/cell.h"

namespace veltora::workbench::rws {
namespace encoding_test {

using table::Cell;
using table::Column;
using table::Table;
using Texts = std::vector<std::string>;

Texts texts(const Table& t, const std::string& name) {
  Texts out;
  const Column& column = t.column(name);
  for (std::size_t row = 0; row < column.size(); ++row) out.push_back(column.text(row));
  return out;
}

Table sample() {
  Table t(5);
  t.append("性别", Column::fromCells({Cell::text("男"), Cell::text("女"), Cell::text("男"), Cell(), Cell::text("女")}));
  t.append("年龄", Column::int64s({18, 30, 10, 20, 80}));
  t.append("剂量", Column::float64s({1.0, NAN, 2.0, 1.0, 3.0}));
  t.append("组", Column::texts({"c", "a", "b", "a", "c"}));
  return t;
}

EncodingResult apply(const Table& t, const std::string& column, std::string_view option, const std::string& rules,
                     std::string_view method = kStandardScaling) {
  return applyEncoding(t, {column, std::string(option), rules, std::string(method)});
}

std::string failure(const Table& t, const std::string& column, std::string_view option, const std::string& rules,
                    std::string_view method = kStandardScaling) {
  try {
    apply(t, column, option, rules, method);
  } catch (const Error& error) {
    return error.what();
  }
  return "";
}

TEST(Encoding, CodeMappingReadsKeysByTheColumnsType) {
  const Table t = sample();
  using table::ColumnType;
  struct Case {
    std::string column, rules;
    Texts expected;
    ColumnType type;
  } cases[] = {
      // Text keys match exact texts; lines without ":" or with "：" are skipped. Codes that all
      // read as numbers give numbers: whole ones integers, reals where a cell matched no key.
      {"性别", "男:1\n女：0\nfree text\n女:0", {"1.0", "0.0", "1.0", "nan", "0.0"}, ColumnType::Float64},
      {"组", "a:0\nb:1\nc:2", {"2", "0", "1", "0", "2"}, ColumnType::Int64},
      {"组", "a: -1 \nb:+1\nc:12345678901234567890", {"1.2345678901234567e+19", "-1.0", "1.0", "-1.0", "1.2345678901234567e+19"},
       ColumnType::Float64},
      {"组", "a:0.5\nb:1e3\nc:2", {"2.0", "0.5", "1000.0", "0.5", "2.0"}, ColumnType::Float64},
      // One code that is no number keeps every code text, as do words for infinity and NaN.
      {"组", "a:0\nb:1\nc:高", {"高", "0", "1", "0", "高"}, ColumnType::Text},
      {"组", "a:0\nb:\nc:2", {"2", "0", "", "0", "2"}, ColumnType::Text},
      {"组", "a:inf\nb:nan\nc:1", {"1", "inf", "nan", "inf", "1"}, ColumnType::Text},
      // Everything after the first ":" is the code; a later equal key replaces the code, and only
      // the codes in force decide the type.
      {"性别", "男:a:b\n男:b:c", {"b:c", "nan", "b:c", "nan", "nan"}, ColumnType::Text},
      {"组", "a:x\na:0\nb:1\nc:2", {"2", "0", "1", "0", "2"}, ColumnType::Int64},
      // Whole-number keys and real keys ("." present) both match equal numbers.
      {"年龄", "18:young\n30.0:mid\n 80 :old", {"young", "mid", "nan", "nan", "old"}, ColumnType::Text},
      {"剂量", "1.0:0\n2.0:1\n3.0:2", {"0.0", "nan", "1.0", "0.0", "2.0"}, ColumnType::Float64},
      // No rule line at all: an entirely missing column.
      {"性别", "no colon here", {"nan", "nan", "nan", "nan", "nan"}, ColumnType::Float64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    const EncodingResult result = apply(t, c.column, kCodeMapping, c.rules);
    EXPECT_EQ(texts(result.table, c.column + "_编码后"), c.expected);
    EXPECT_EQ(result.table.column(c.column + "_编码后").type(), c.type);
    EXPECT_EQ(result.consoleLine, "列 '" + c.column + "' 普通编码完成，新列 '" + c.column + "_编码后' 已生成！");
  }
  EXPECT_EQ(t.columnCount(), 4u);  // the input is never changed
  // 1e3 has no "." and is no whole number; "nan", the starting text's key for the missing cells of
  // a numeric column, is no number either: the whole action fails.
  EXPECT_EQ(failure(t, "年龄", kCodeMapping, "1e3:x").rfind("编码失败: ", 0), 0u);
  EXPECT_EQ(failure(t, "剂量", kCodeMapping, "1.0:0\nnan:1\n2.0:1"), "编码失败: 无法将编码规则的键 'nan' 转换为数字");
  // The same mapping or binning applied again overwrites its column in place.
  for (const auto& [option, rules, made] : {std::tuple{kCodeMapping, "18:a", "年龄_编码后"}, std::tuple{kBinning, "0-20:a", "年龄_分段编码后"}}) {
    const Table once = apply(t, "年龄", option, rules).table;
    const Table twice = apply(once, "年龄", option, rules).table;
    EXPECT_EQ(twice.names(), once.names());
    EXPECT_EQ(twice.position(made), 4u);
  }
  // Binning or scaling chosen for a text column run as code mapping.
  EXPECT_EQ(texts(apply(t, "组", kBinning, "a:1").table, "组_编码后"), (Texts{"nan", "1.0", "nan", "1.0", "nan"}));
  EXPECT_TRUE(apply(t, "组", kScaling, "a:1", "其他").table.has("组_编码后"));
}

TEST(Encoding, BinningRangesAreTwoNumbersWithInclusiveBounds) {
  Table t(6);
  t.append("x", Column::float64s({10, 20.5, -3, 1e-6, NAN, 0}));
  struct Case {
    std::string rules;
    Texts expected;
  } cases[] = {
      {"0-10:a\n10-20:b", {"a", "nan", "nan", "a", "nan", "a"}},
      {"1e+00-2e+06:wide\n0.0-100:pos", {"wide", "wide", "nan", "pos", "nan", "pos"}},
      // No rule line: an entirely missing column.
      {"0-10 a", {"nan", "nan", "nan", "nan", "nan", "nan"}},
      // A repeated pair keeps its place and takes the last label.
      {"0-10:a\n20-30:c\n0-10:z", {"z", "c", "nan", "z", "nan", "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    const EncodingResult result = apply(t, "x", kBinning, c.rules);
    EXPECT_EQ(texts(result.table, "x_分段编码后"), c.expected);
  }
  // A range splits at every "-" into exactly two numbers: a negative bound or exponent is refused.
  for (const char* bad : {"1-2-3:x", "a-b:x", "5:x", "--1:x", "-5-0:x", "1e-07-2e-06:x", "0-10:a\n-5-0:x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(failure(t, "x", kBinning, bad).rfind("编码失败: ", 0), 0u);
  }
  // A range of many dashes is no pair of numbers wherever it is cut (read in one pass: a number
  // holds at most one dash past its first character); the two cuts that can work still do.
  std::string dashes;
  for (int i = 0; i < 50'000; ++i) dashes += "1e-5-";
  EXPECT_EQ(failure(t, "x", kBinning, dashes + "2:x").rfind("编码失败: 无法解析分段范围 '1e-5-1e-5-", 0), 0u);
  const std::vector<BinRule> cut = parseBinningRules(" 1e5-2.5E+6 :a\n.5-7:b");
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(std::make_pair(cut[0].lower, cut[0].upper), std::make_pair(1e5, 2.5e6));
  EXPECT_EQ(std::make_pair(cut[1].lower, cut[1].upper), std::make_pair(0.5, 7.0));
  EXPECT_THROW(parseBinningRules("-1e-5-2:a"), Error);
  EXPECT_EQ(failure(t, "x", kBinning, "  \n "), "请输入编码规则！");
  EXPECT_EQ(failure(t, "", kBinning, "0-1:a"), "请选择需要编码的列！");
  EXPECT_EQ(failure(t, "y", kBinning, "0-1:a"), "编码失败: 列 'y' 不存在");
}

TEST(Encoding, OneHotAndScaling) {
  const Table t = sample();
  const EncodingResult hot = apply(t, "组", kOneHot, "");
  EXPECT_EQ(hot.table.names(), (Texts{"性别", "年龄", "剂量", "组", "组_b", "组_c"}));
  EXPECT_EQ(texts(hot.table, "组_c"), (Texts{"1", "0", "0", "0", "1"}));
  // Again on the widened table: the indicators are appended a second time.
  EXPECT_EQ(apply(hot.table, "组", kOneHot, "").table.columnCount(), 8u);
  // Two values (the missing cell is no value): the warning, no column.
  const EncodingResult two = apply(t, "性别", kOneHot, "");
  EXPECT_EQ(two.warning, "列 '性别' 只有 2 个分类，独热编码可能不适用。");
  EXPECT_EQ(two.table.columnCount(), 4u);

  const EncodingResult standard = apply(t, "剂量", kScaling, "", kStandardScaling);
  const auto z = standard.table.column("剂量_缩放后").float64s();
  // Values 1, 2, 1, 3: mean 1.75, population deviation sqrt(0.6875).
  EXPECT_NEAR(z[0], (1 - 1.75) / std::sqrt(0.6875), 1e-12);
  EXPECT_TRUE(std::isnan(z[1]));
  EXPECT_EQ(standard.consoleLine, "列 '剂量' 已进行标准化处理，新列 '剂量_缩放后' 已生成！");
  const EncodingResult minMax = apply(t, "年龄", kScaling, "", kMinMaxScaling);
  const auto unit = minMax.table.column("年龄_缩放后").float64s();
  EXPECT_EQ(std::vector<double>(unit.begin(), unit.end()), (std::vector<double>{8.0 / 70, 20.0 / 70, 0, 10.0 / 70, 1}));
  // Equal values scale to 0 with both methods; applying twice overwrites in place.
  Table flat(2);
  flat.append("v", Column::int64s({5, 5}));
  for (auto method : {kStandardScaling, kMinMaxScaling}) {
    Table twice = apply(apply(flat, "v", kScaling, "", method).table, "v", kScaling, "", method).table;
    EXPECT_EQ(twice.names(), (Texts{"v", "v_缩放后"}));
    EXPECT_EQ(texts(twice, "v_缩放后"), (Texts{"0.0", "0.0"}));
  }
  EXPECT_EQ(failure(t, "年龄", kScaling, "", "其他"), "请选择缩放方法！");
}

// One-hot stays within what the readers read back: no more than 16,384 columns and no more than
// 2^28 cells in the result, refused before anything is built, naming the column and the counts.
TEST(Encoding, OneHotRefusesAResultBeyondTheTableLimits) {
  // Already wide: three codes add two columns, to 16,383 and then to 16,385.
  Table wide(3);
  for (int i = 0; i < 16'380; ++i) wide.append("c" + std::to_string(i), Column::int64s({0, 0, 0}));
  wide.append("码", Column::texts({"a", "b", "c"}));
  EXPECT_EQ(apply(wide, "码", kOneHot, "").table.columnCount(), 16'383u);
  Table wider = wide;
  wider.append("码2", Column::int64s({1, 2, 3}));
  wider.append("码3", Column::int64s({1, 2, 3}));
  EXPECT_EQ(failure(wider, "码3", kOneHot, ""),
            "编码失败: 列 '码3' 有 3 个分类，独热编码结果将有 16385 列，超过 16384 列的上限");
  // Long: 1,048,577 rows of 256 codes would be 256 columns, one row past 2^28 cells.
  std::vector<int64_t> codes(std::size_t{1} << 20 | 1);
  for (std::size_t row = 0; row < codes.size(); ++row) codes[row] = static_cast<int64_t>(row % 256);
  Table tall(codes.size());
  tall.append("码", Column::int64s(std::move(codes)));
  EXPECT_EQ(failure(tall, "码", kOneHot, ""),
            "编码失败: 列 '码' 有 256 个分类，独热编码结果将有 1048577 行 × 256 列，超过 268435456 个单元格的上限");
}

TEST(Encoding, RuleTemplates) {
  auto column = [](Column values) {
    Table t(values.size());
    t.append("v", std::move(values));
    return t;
  };
  std::vector<int64_t> ages;
  for (int64_t age = 18; age <= 80; ++age) ages.push_back(age);
  struct Case {
    Table table;
    std::string option, expected;
  } cases[] = {
      {column(Column::int64s(ages)), "binning",
       "18.0-38.66666666666667:0\n38.66666666666667-59.333333333333336:1\n59.333333333333336-80.0:2"},
      {column(Column::int64s({5, 5})), "binning", "5.0-5.0:0\n5.0-5.0:1\n5.0-5.0:2"},
      {column(Column::float64s({NAN, NAN})), "binning", "nan-nan:0\nnan-nan:1\nnan-nan:2"},
      {column(Column::int64s({-5, 10})), "binning", "-5.0-0.0:0\n0.0-5.0:1\n5.0-10.0:2"},
      {column(Column::int64s({3, 1, 3, 2})), "none", "3:0\n1:1\n2:2"},
      {column(Column::float64s({3, NAN, 2.5, NAN})), "scaling", "缩放将对列 'v' 进行 归一化 处理。\n无需手动输入编码规则。"},
      {column(Column::float64s({3, NAN, 2.5, NAN})), "none", "3.0:0\nnan:1\n2.5:2"},
      {column(Column::fromCells({Cell::text("男"), Cell::text("女"), Cell::text("男"), Cell(), Cell::text("女")})),
       "binning", "男:0\n女:1\nnan:2"},
      {column(Column::texts({})), "none", ""},
      // Date-times with their seconds; a missing date is "nan" like any missing cell.
      {column(Column::datetimes({86'400'000'000'000 + 1'500'000'000, Column::kNaT})), "binning",
       "1970-01-02 00:00:01:0\nnan:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ruleTemplate(c.table, "v", c.option, "归一化"), c.expected);
  }
  const Table t = sample();
  EXPECT_EQ(ruleTemplate(t, "", "binning", "标准化"), "请先选择需要编码的列。");
  EXPECT_EQ(ruleTemplate(t, "nowhere", "one_hot", "标准化").substr(0, 12), "独热编码");
  EXPECT_THROW(ruleTemplate(t, "nowhere", "none", "标准化"), Error);
  EXPECT_THROW(ruleTemplate(column(Column::bools({1, 0})), "v", "binning", "标准化"), Error);
  // The template of positive values applies unchanged; those of a negative minimum (-5.0-0.0) and
  // of tiny values (1e-05-…) are no ranges, and the value lines of a numeric column with gaps hold
  // the key "nan": applying such a text unchanged fails.
  const Table positive = column(Column::float64s({1, 7, 2.5}));
  EXPECT_EQ(apply(positive, "v", kBinning, ruleTemplate(positive, "v", "binning", "")).table.text(0, 1), "0");
  for (const std::vector<double>& values : {std::vector<double>{-5, 10}, std::vector<double>{1e-5, 2e-5, NAN}}) {
    const Table small = column(Column::float64s(values));
    EXPECT_EQ(failure(small, "v", kBinning, ruleTemplate(small, "v", "binning", "")).rfind("编码失败: 无法解析分段范围 ", 0), 0u);
  }
  const Table gaps = column(Column::float64s({-1.5, NAN, 2}));
  EXPECT_EQ(failure(gaps, "v", kCodeMapping, ruleTemplate(gaps, "v", "none", "")),
            "编码失败: 无法将编码规则的键 'nan' 转换为数字");
}

TEST(EncodingTrace, EntryFileBytesAndRoundTrip) {
  std::vector<TraceEntry> trace{traceEntry({"性别", "none", "\u3000 男:1\n女:0 \n", "标准化"}),
                                traceEntry({"剂量", "scaling", "缩放将对列", "归一化"})};
  const std::string file = traceFileText(trace);
  EXPECT_EQ(file,
            "[\n"
            "    {\n"
            "        \"column\": \"性别\",\n"
            "        \"encoding_option\": \"none\",\n"
            "        \"encoding_rules\": \"男:1\\n女:0\",\n"
            "        \"scaling_method\": null\n"
            "    },\n"
            "    {\n"
            "        \"column\": \"剂量\",\n"
            "        \"encoding_option\": \"scaling\",\n"
            "        \"encoding_rules\": \"缩放将对列\",\n"
            "        \"scaling_method\": \"归一化\"\n"
            "    }\n"
            "]");
  EXPECT_EQ(traceBoxText(trace).substr(0, 2), "{\n");
  // Loading and saving again gives the same bytes; an extra member is kept.
  EXPECT_EQ(traceFileText(parseTraceFile(file)), file);
  const std::string extra = "[{\"column\": \"a\", \"x\": [1, \"\\u0001\"], \"encoding_option\": \"none\"}]";
  EXPECT_EQ(traceFileText(parseTraceFile(extra)),
            "[\n    {\n        \"column\": \"a\",\n        \"x\": [\n            1,\n            \"\\u0001\"\n"
            "        ],\n        \"encoding_option\": \"none\"\n    }\n]");
  EXPECT_EQ(traceFileText(parseTraceFile("[]")), "[]");
  // Each refusal names the file the user chose.
  for (const std::string& bad : {std::string("\xEF\xBB\xBF[]"), std::string("[{]"), std::string("{\"a\": 1}"),
                                std::string("\xff[]")}) {
    EXPECT_THROW(parseTraceFile(bad), Error) << bad;
    try {
      parseTraceFile(bad, "/数据/轨迹.json");
      ADD_FAILURE() << bad;
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find("文件 /数据/轨迹.json "), std::string::npos) << error.what();
    }
  }
}

// Nesting is bounded while the file is parsed, before an entry is copied or written back: a file of
// 60,000 levels, and a rules member nested 5,000 deep in an ordinary entry, are refused with the
// parse failure naming the depth; 100 levels (the file's array and 99 inside it) are taken.
TEST(EncodingTrace, DeeplyNestedFilesAreRefusedWhileParsing) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  auto refusal = [](const std::string& bytes) {
    try {
      parseTraceFile(bytes);
    } catch (const Error& error) {
      return std::string(error.what());
    }
    return std::string("taken");
  };
  EXPECT_EQ(refusal(nested(60'000)), "操作轨迹文件的嵌套超过 100 层");
  std::string deepRules;
  for (int level = 0; level < 5'000; ++level) deepRules += "{\"a\":";
  deepRules += "1" + std::string(5'000, '}');
  EXPECT_EQ(refusal("[{\"column\": \"a\", \"encoding_option\": \"none\", \"encoding_rules\": " + deepRules +
                    ", \"scaling_method\": null}]"),
            "操作轨迹文件的嵌套超过 100 层");
  EXPECT_EQ(refusal(nested(101)), "操作轨迹文件的嵌套超过 100 层");
  const std::vector<TraceEntry> deepest = parseTraceFile(nested(100));
  ASSERT_EQ(deepest.size(), 1u);
  EXPECT_EQ(traceFileText(deepest), traceFileText(parseTraceFile(traceFileText(deepest))));
}

TEST(EncodingTrace, ReplayAppliesInOrderAndStopsOnABadEntry) {
  Table t = sample();
  std::vector<TraceEntry> trace{
      traceEntry({"性别", "none", "男:1\n女:0", ""}),
      traceEntry({"性别_编码后", "none", "1:yes", ""}),   // a column an earlier entry made
      traceEntry({"年龄", "binning", "-5-0:x\n1-2-3:y", ""}),  // fails; the replay goes on
      traceEntry({"性别", "one_hot", "", ""}),               // the warning
      traceEntry({"剂量", "scaling", "", "归一化"}),
  };
  std::string method = "标准化";
  std::ostringstream console;
  std::vector<std::string> shown, boxes;
  ReplayHooks hooks{[&](const EncodingRequest& r) { shown.push_back(r.column + "|" + r.rules); },
                    [&](const std::string& title, const std::string& text) { boxes.push_back(title + " " + text); }};
  replayTrace(t, trace, method, console, hooks);
  EXPECT_EQ(texts(t, "性别_编码后_编码后"), (Texts{"yes", "nan", "yes", "nan", "nan"}));
  EXPECT_EQ(method, "归一化");
  EXPECT_TRUE(t.has("剂量_缩放后"));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].rfind("错误 编码失败: ", 0), 0u);
  EXPECT_EQ(boxes[1], "警告 列 '性别' 只有 2 个分类，独热编码可能不适用。");
  // The recorded rules, not the starting text, end in the rules box.
  EXPECT_EQ(shown[1], "性别|男:1\n女:0");
  EXPECT_EQ(console.str().substr(console.str().size() - std::string("操作轨迹已复现！\n").size()), "操作轨迹已复现！\n");

  // An entry without a member stops the replay; earlier entries stay applied.
  Table u = sample();
  std::vector<TraceEntry> broken{traceEntry({"性别", "none", "男:1", ""}), TraceEntry::parse("{\"column\": \"年龄\"}"),
                                 traceEntry({"年龄", "none", "18:x", ""})};
  EXPECT_THROW(replayTrace(u, broken, method, console, hooks), Error);
  EXPECT_TRUE(u.has("性别_编码后"));
  EXPECT_FALSE(u.has("年龄_编码后"));
  // A column the table lacks stops it at the rules step, except for one-hot.
  Table v = sample();
  std::vector<TraceEntry> absent{traceEntry({"无此列", "one_hot", "", ""}), traceEntry({"无此列", "none", "a:1", ""})};
  boxes.clear();
  EXPECT_THROW(replayTrace(v, absent, method, console, hooks), Error);
  EXPECT_EQ(boxes, (Texts{"错误 编码失败: 列 '无此列' 不存在"}));
}

}  // namespace encoding_test
}  // namespace veltora::workbench::rws
