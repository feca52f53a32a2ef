// The count-list filter, the frequency list, the reaction-set tests, the product analysis and the
// detection run with a recording sink.
#include <gtest/gtest.h>

#include "core/platform/error.h"
#include "core/table/view_text.h"
#include "tests/support/table_fixture.h"
#include "workbench/newadr/detection.h"

namespace veltora::workbench::newadr {
namespace detection_test {

using table::Cell;
using table::Table;
using testsupport::column;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;
using Texts = std::vector<std::string>;

TEST(CountListFilter, CutsAtTheSensitivity) {
  struct Case {
    int64_t n;
    std::string before;
    // No value means the row leaves the table, because its entries stay below n or because the
    // text holds no entry at all.
    std::optional<std::string> after;
  };
  // A count equal to n stays: at 2, 头晕（2） remains and 瘙痒（1） goes. The separator before an entry
  // belongs to it, so dropping the first entry leaves a leading 、, while A（2）B（3） gains one in
  // between. A name cannot reach back over an opening full-width parenthesis, which cuts
  // 肝功能异常（轻度）（2） down to 轻度）（2）. Half-width parentheses form no entry.
  const std::vector<Case> cases = {
      {2, "皮疹（3）、瘙痒（1）、头晕（2）", "皮疹（3）、头晕（2）"},
      {3, "皮疹（3）、瘙痒（1）、头晕（2）", "皮疹（3）"},
      {2, "瘙痒（1）、头晕（2）", "、头晕（2）"},
      {1, "皮疹（03）", "皮疹（3）"},
      {1, "皮疹（３）", "皮疹（3）"},
      {1, "肝功能异常（轻度）（2）、皮疹（1）", "轻度）（2）、皮疹（1）"},
      {1, "A（2）B（3）", "A（2）、B（3）"},
      {1, "A（2）、、B（2）", "A（2）、、B（2）"},
      {1, "皮疹(3)", std::nullopt},
      {1, "", std::nullopt},
      {3, "皮疹（2）、瘙痒（1）", std::nullopt},
      // Counts past the range of a 64-bit number stay, compared and written as digits.
      {5, "头痛（00012345678901234567890）", "头痛（12345678901234567890）"},
      {5, "头痛（99999999999999999999）、皮疹（4）", "头痛（99999999999999999999）"},
      // Any script's decimal digits count by their value (U+1D7D3 MATHEMATICAL BOLD DIGIT FIVE).
      {5, "头痛（\U0001D7D3）", "头痛（5）"},
      {6, "头痛（\U0001D7D3）", std::nullopt},
  };
  for (const Case& c : cases) {
    const Table out = filter_adverse_effects(make({{"批准文号", {T("H1")}}, {"不良反应", {T(c.before)}}}), c.n);
    if (!c.after) {
      EXPECT_EQ(out.rowCount(), 0u) << c.before;
      EXPECT_EQ(out.names(), (Texts{"批准文号", "不良反应"}));
    } else {
      ASSERT_EQ(out.rowCount(), 1u) << c.before;
      EXPECT_EQ(out.text(0, 1), *c.after) << c.before;
      EXPECT_EQ(out.text(0, 0), "H1");
    }
  }
}

TEST(Sensitivity, WholeNumbersOfAtLeastOne) {
  struct Case {
    std::string typed;
    std::variant<int64_t, std::string> expected;
  };
  // Blanks around the number, U+3000 included, a plus sign and full-width digits are accepted. 0
  // and -2 convert and then fail the range; an empty text, 1.5 and abc fail the conversion, whose
  // message quotes the input.
  const std::vector<Case> cases = {
      {"1", int64_t{1}},        {" 3 ", int64_t{3}},   {"\u3000３\u3000", int64_t{3}}, {"+2", int64_t{2}},
      {"0", "灵敏度必须大于0"}, {"-2", "灵敏度必须大于0"}, {"", "无法将 '' 转换为整数"},
      {"1.5", "无法将 '1.5' 转换为整数"}, {"abc", "无法将 'abc' 转换为整数"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseSensitivity(c.typed), c.expected) << c.typed;
}

TEST(FrequencyList, CountsEachReportFormOnce) {
  // The first row of a report code is the one that counts: A's 忽略 falls out, and so does 忽略2,
  // because the two missing codes act as one. 皮疹 gets 1 from A and 2 from B, which names it twice,
  // hence 3. The remark （严重） does not split 头痛 into a second entry, and the separator ending 恶心，
  // yields an empty entry.
  const Table data = make({{"报告表编码", {T("A"), T("A"), T("B"), T("C"), M(), M()}},
                           {"不良反应名称（规整）",
                            {T("皮疹；头痛"), T("忽略"), T("头痛（严重）;皮疹、皮疹"), T("恶心，"), T("发热"), T("忽略2")}}});
  const Table out = drug(data);
  // Entries run by falling count, and ties keep the order of first appearance, as 恶心, the empty
  // entry and 发热 do.
  EXPECT_EQ(column(out, "条目"), (Texts{"皮疹", "头痛", "恶心", "", "发热"}));
  EXPECT_EQ(column(out, "详细描述T"), (Texts{"3", "2", "1", "1", "1"}));
  EXPECT_EQ(column(drug(data, 2), "条目"), (Texts{"皮疹", "头痛"}));
  EXPECT_EQ(drug(data, 4).rowCount(), 0u);
  // A table without rows still gives one empty entry, which a limit of 2 removes. The page run
  // shows it as {'':1,} when there are no history reports.
  const Table none = drug(data.filter(std::vector<uint8_t>(6, 0)));
  EXPECT_EQ(column(none, "条目"), (Texts{""}));
  EXPECT_EQ(drug(data.filter(std::vector<uint8_t>(6, 0)), 2).rowCount(), 0u);
  EXPECT_THROW(drug(data.drop({"报告表编码"})), Error);
}

TEST(ReactionTests, HistoryAndLibraryAsOneTable) {
  const Table df2 = make({{"批准文号", {T("H1")}}, {"不良反应", {T("皮疹（3）、瘙痒（2）")}}});
  const Table library = make({{"注册证备案证", {T("H1"), T("H1")}},
                              {"通用名称", {T("甲药"), T("甲药")}},
                              {"预期不良反应（历史数据）", {T("皮疹|头痛"), M()}},
                              {"不良反应AI", {T("皮疹"), T("头痛")}}});
  // H1 has history and library entries, H2 has neither, and row 7 lacks a number although its
  // product 甲药 is in the library.
  const Table rows = make({{"-注册证备案证", {T("H1"), T("H1"), T("H1"), T("H1"), T("H1"), T("H1"), T("H2"), M(), T("H1")}},
                           {"-产品名称", {T("甲药"), T("甲药"), T("甲药"), T("甲药"), T("甲药"), T("甲药"), T("乙药"),
                                          T("甲药"), T("甲药")}},
                           {"不良反应名称（规整）", {T("疹"), T("3"), T(" 皮疹 "), T("斑丘疹"), T("恶心"), T("\u3000"),
                                                  T("头痛"), T("头痛"), M()}}});
  // 证号 looks rows up by number. The history is searched as raw text, so 疹 is found inside 皮疹（3）,
  // and 3 as its count. Blanks around 皮疹 make it new there, yet the library tests find it. 斑丘疹 is
  // not among the expected reactions but passes the label, whose texts are only 皮疹 and 头痛, so that
  // test is looser than a search for the whole name.
  const ReactionTests tests(df2, library, "证号");
  // new | not new | not expected | not on the label
  const std::vector<Texts> expected = {
      {"nan", "疹", "nan", "nan"},
      {"nan", "3", "3", "3"},
      {" 皮疹 ", "nan", "nan", "nan"},
      {"斑丘疹", "nan", "斑丘疹", "nan"},
      {"恶心", "nan", "恶心", "恶心"},
      {"\u3000", "nan", "nan", "nan"},
      {"头痛", "nan", kNoLibraryEntry, kNoLibraryEntry},
      {"头痛", "nan", kNoLibraryEntry, kNoLibraryEntry},
      {"nan", "nan", "nan", "nan"},
  };
  for (std::size_t row = 0; row < rows.rowCount(); ++row) {
    // textForm writes a missing cell as nan, so this comparison cannot tell it from the text nan;
    // the checks after the loop settle that for row 8.
    const Texts got = {table::textForm(tests.is_new_adverse_reaction(rows, row)),
                       table::textForm(tests.is_non_new_adverse_reaction(rows, row)),
                       table::textForm(tests.not_in_expected_adverse_reaction(rows, row)),
                       table::textForm(tests.not_in_ai_adverse_reaction(rows, row))};
    EXPECT_EQ(got, expected[row]) << "row " << row;
  }
  // A missing reaction is tested as its text form "nan": absent from the history, so new (the
  // cell itself, missing), and returned as that text by the library tests.
  EXPECT_TRUE(tests.is_new_adverse_reaction(rows, 8).isMissing());
  EXPECT_EQ(tests.not_in_expected_adverse_reaction(rows, 8), T("nan"));

  // By variety, products sharing a generic name share their rows.
  const ReactionTests byName(make({{"通用名称", {T("甲药")}}, {"不良反应", {T("头痛（2）")}}}), library, "品种");
  // Row 7 has no number but carries 甲药, so the lookup by name reaches the history 头痛（2）, while the
  // lookup by number above called the same reaction new.
  EXPECT_EQ(byName.is_non_new_adverse_reaction(rows, 7), T("头痛"));

  struct Keyword {
    const char* reaction;
    const char* keyword;
  };
  for (const Keyword& k : std::vector<Keyword>{
           {"白细胞减少伴皮疹", "疹"}, {"肝肾功能异常", "肝"}, {"粒细胞和红细胞减少", "粒细胞"}, {"恶心", "恶心"}})
    EXPECT_EQ(extract_keyword(k.reaction), k.keyword);
}

Table analysisReports() {
  auto repeat = [](const char* value, int times) { return std::vector<Cell>(times, T(value)); };
  auto join = [](std::vector<std::vector<Cell>> parts) {
    std::vector<Cell> out;
    for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  // R1 fills two rows, so 甲 has four rows but three reports: R1 and R2 are 一般, R3 is 严重. Scores
  // and counts below rest on this layout.
  return make({{"报告编码", {T("R1"), T("R1"), T("R2"), T("R3"), T("R4"), T("R5"), T("R6"), T("R7"), T("R8"), T("R9"), T("R10")}},
               {"-注册证备案证", join({repeat("H1", 4), repeat("H2", 4), repeat("H3", 2), repeat("-未填写-", 1)})},
               {"-注册人备案人", join({repeat("甲", 4), repeat("乙", 4), repeat("丙", 2), repeat("丁", 1)})},
               {"产品类别", repeat("化药", 11)},
               {"-产品名称", join({repeat("甲药", 4), repeat("乙药", 4), repeat("丙药", 2), repeat("丁药", 1)})},
               {"-伤害", join({repeat("一般", 3), repeat("严重", 1), repeat("一般", 7)})},
               {"不良反应名称（规整）",
                join({repeat("新反应", 4), {T("过敏性休克")}, repeat("新反应2", 3), repeat("头痛", 2), {T("新反应")}})}});
}

TEST(ProductAnalysis, ScoresAndOrder) {
  // Not const, because analyze_products adds its flag columns to this table and the later checks
  // read them back.
  Table df1 = analysisReports();
  // Only H3 has history, so 头痛 is known for 丙. The reactions of 甲 and 乙 are new even though the
  // library lists 新反应 for H1: novelty is judged against df2 alone.
  const Table df2 = make({{"批准文号", {T("H3")}}, {"不良反应", {T("头痛（2）")}}});
  const Table library = make({{"注册证备案证", {T("H1")}},
                              {"通用名称", {T("甲药")}},
                              {"预期不良反应（历史数据）", {T("新反应")}},
                              {"不良反应AI", {T("新反应")}}});
  const Table keys = make({{"重点关注库", {T("休克")}}});
  const Table out = analyze_products(df1, df2, library, "证号", &keys);
  // 合计 stands first, then the products by falling total score. 丁 is left out because its number
  // reads -未填写-.
  EXPECT_EQ(column(out, "-注册人备案人"), (Texts{"合计", "乙", "甲", "丙"}));
  EXPECT_EQ(column(out, "新的评分"), (Texts{"3", "3", "3", "0"}));
  EXPECT_EQ(column(out, "重点关注评分"), (Texts{"2", "2", "0", "0"}));
  // The total adds both scores, 3 + 2 = 5 for 乙, whose 过敏性休克 contains the keyword 休克. The 合计 row
  // shows the highest score of a column, not the sum: 3, 3 and 0 give 3.
  EXPECT_EQ(column(out, "总评分"), (Texts{"5", "5", "3", "0"}));
  EXPECT_EQ(column(out, "报告编码合计"), (Texts{"9", "4", "3", "2"}));
  // The counts per harm grade as the result tab shows them: whole, and empty for a product without
  // reports of that grade.
  const auto shown = [&](const char* name) {
    const table::Column& counts = out.column(name);
    Texts texts;
    for (std::size_t row = 0; row < out.rowCount(); ++row)
      texts.push_back(table::shownText(counts, row, table::showsWholeNumbers(counts)));
    return texts;
  };
  EXPECT_EQ(shown("报告编码一般"), (Texts{"8", "4", "2", "2"}));
  EXPECT_EQ(shown("报告编码严重"), (Texts{"1", "", "1", ""}));
  EXPECT_EQ(out.names().back(), "总评分");
  // The flags stay in the run table, also on the rows the analysis leaves out.
  EXPECT_EQ(column(df1, "疑似新的不良反应").back(), "新反应");
  EXPECT_EQ(column(df1, "重点关注的不良反应")[4], "过敏性休克");
  EXPECT_EQ(column(df1, "疑似非新的不良反应")[8], "头痛");
  EXPECT_EQ(column(df1, "不在历史库中的不良反应")[0], "nan");
  // Row 4 belongs to H2, which the library lacks, so the flag holds the marker text instead of the
  // reaction.
  EXPECT_EQ(column(df1, "不在说明书集的不良反应")[4], kNoLibraryEntry);

  // An empty key list scores no product; a non-text keyword that is reached fails.
  Table again = analysisReports();
  const Table noKeys = make({{"重点关注库", {}}});
  EXPECT_EQ(column(analyze_products(again, df2, library, "证号", &noKeys), "重点关注评分"), Texts(4, "0"));
  const Table badKeys = make({{"重点关注库", {I(1)}}});
  EXPECT_THROW(analyze_products(again, df2, library, "证号", &badKeys), Error);
  EXPECT_THROW(analyze_products(again, df2, library, "其他", &keys), Error);
  // By variety the "-未填写-" product is a row of its own.
  Table byName = analysisReports();
  const Table names = analyze_products(byName, make({{"通用名称", {}}, {"不良反应", {}}}), library, "品种", &keys);
  // 合计 and four products: 丁药 has a name to go by even though its number is unfilled.
  EXPECT_EQ(names.rowCount(), 5u);
}

// Puts the callbacks of a run into one list, so a test can compare their order as well as their
// content.
struct Recorder {
  Texts events;
  std::optional<Table> result, source;
  // The callbacks capture this, so the recorder has to stay in place while the sink is in use. The
  // braces fill the sink by position.
  DetectionSink sink() {
    return {[this](int percent, const std::string& message) { events.push_back(std::to_string(percent) + " " + message); },
            [this](const Table& r, const Table& s) {
              events.push_back("result");
              result = r;
              source = s;
            },
            [this](const std::string& page) { events.push_back("page" + page); },
            [this](const std::string& error) { events.push_back("error " + error); },
            [this] { events.push_back("ending"); }};
  }
};

Table pageReports() {
  // 新的 and 新的严重 mark new reports; 一般, 严重 and a missing type count as history, which brings 头痛 to 3
  // with h2 included.
  return make({{"报告表编码", {T("h1"), T("h2"), T("h3"), T("h4"), T("n1"), T("n2"), T("n3")}},
               {"报告类型-新的", {T("一般"), M(), T("严重"), T("一般"), T("新的"), T("新的严重"), T("新的")}},
               {"不良反应名称（规整）", {T("头痛"), T("头痛"), T("头痛"), T("皮疹瘙痒"), T("皮疹"), T("皮疹"), T("发热")}}});
}

TEST(DetectionRun, PageReportsSplitIntoNewAndKnownReactions) {
  StandardTables biaozhun;
  for (int64_t n : {1, 2}) {
    Recorder r;
    process_data(pageReports(), "页面", n, biaozhun, r.sink());
    // 皮疹 is found inside the known 皮疹瘙痒 and so is not listed as new. That leaves 发热 with count 1,
    // shown at sensitivity 1 and cut at 2. The known list is not cut: 皮疹瘙痒 keeps its 1 in both
    // runs.
    const std::string first = n == 1 ? "{'发热':1,}" : "{}";
    EXPECT_EQ(r.events, (Texts{"10 正在准备数据...", "30 正在准备页面数据...", "50 正在分析新报告...", "70 正在分析历史报告...",
                               "85 正在比对不良反应...",
                               "page\n可能是新的不良反应：\n\n" + first + "\n\n\n可能不是新的不良反应：\n\n{'头痛':3,'皮疹瘙痒':1,}",
                               "100 正在生成结果...", "ending"}));
  }
  Recorder onlyNew;
  // The mask keeps n1 to n3, so the history is empty. Index 5 is the page, after five progress
  // lines.
  process_data(pageReports().filter({0, 0, 0, 0, 1, 1, 1}), "页面", 1, biaozhun, onlyNew.sink());
  EXPECT_NE(onlyNew.events[5].find("可能不是新的不良反应：\n\n{'':1,}"), std::string::npos) << onlyNew.events[5];
}

StandardTables detectionTables() {
  StandardTables biaozhun;
  biaozhun["药品信息库"] = make({{"注册证备案证", {T("H1")}},
                                {"通用名称", {T("甲药")}},
                                {"预期不良反应（历史数据）", {T("头痛")}},
                                {"不良反应AI", {T("头痛")}}});
  biaozhun["药品重点关注库"] = make({{"重点关注库", {T("休克")}}});
  return biaozhun;
}

TEST(DetectionRun, ByNumberShowsTheScoredTableWithTheFlaggedRunTable) {
  Table df = analysisReports();
  df.append("报告类型-新的", table::Column::texts({"一般", "一般", "一般", "新的", "新的", "新的", "新的", "新的", "一般", "一般", "一般"}));
  Recorder r;
  process_data(df, "证号", 1, detectionTables(), r.sink());
  // The result follows the 100 percent line here, whereas the page run delivers its page before
  // that line.
  EXPECT_EQ(r.events, (Texts{"10 正在准备数据...", "20 正在处理药品证号数据...", "60 正在分析药品证号...", "100 正在生成结果...",
                             "result", "ending"}));
  ASSERT_TRUE(r.result && r.source);
  EXPECT_TRUE(r.source->has("疑似新的不良反应"));
  // R1 and R2 are history of H1: its 新反应 is known, so R3's new report is not new.
  EXPECT_EQ(column(*r.source, "疑似非新的不良反应")[3], "新反应");
  // Without any history report every reaction is new.
  Table allNew = df;
  allNew.assign("报告类型-新的", table::Column::texts(Texts(11, "新的")));
  Recorder all;
  process_data(allNew, "证号", 1, detectionTables(), all.sink());
  ASSERT_TRUE(all.source);
  EXPECT_EQ(column(*all.source, "疑似新的不良反应"), column(allNew, "不良反应名称（规整）"));
}

TEST(DetectionRun, FailuresAreReportedAndTheEndingFollows) {
  Recorder missingColumn;
  // This table lacks 报告类型-新的, so the run stops after its second progress line. The message goes to
  // the error callback, then out again as progress at 0 percent, and the ending still follows.
  process_data(analysisReports(), "证号", 1, detectionTables(), missingColumn.sink());
  ASSERT_EQ(missingColumn.events.size(), 5u);
  EXPECT_EQ(missingColumn.events[1], "20 正在处理药品证号数据...");
  EXPECT_NE(missingColumn.events[2].find("error "), std::string::npos);
  EXPECT_NE(missingColumn.events[2].find("报告类型-新的"), std::string::npos);
  // substr(6) removes the recorder's own prefix, the word error and a blank.
  EXPECT_EQ(missingColumn.events[3], "0 错误: " + missingColumn.events[2].substr(6));
  EXPECT_EQ(missingColumn.events[4], "ending");

  Table df = analysisReports();
  // With this column filled in, the failure comes from the absent library and not from a missing
  // column.
  df.append("报告类型-新的", table::Column::texts(Texts(11, "一般")));
  Recorder noLibrary;
  process_data(df, "品种", 1, StandardTables{}, noLibrary.sink());
  EXPECT_EQ(noLibrary.events[1], "20 正在处理药品品种数据...");
  EXPECT_EQ(noLibrary.events[2], "error 标准库中没有表 '药品信息库'");
  EXPECT_EQ(noLibrary.events.back(), "ending");
}

}  // namespace detection_test
}  // namespace veltora::workbench::newadr
