/*
 * Checks how table rows become a prompt with numbered terms, how the model's JSON answer is read
 * back into those terms, and how a whole table runs through in batches. The first tests call the
 * text builders, the answer reader and the settings checks with literal inputs. The run tests join
 * a table of generated codes, a record whose hooks take the place of service, log and pause, and a
 * scripted model that finds the codes in the prompt text. A row's code thus travels through prompt
 * and answer back to its row. The last test covers the row index alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "core/platform/error.h"
#include "core/table/table.h"
#include "workbench/assist/normaliser/classify.h"

namespace veltora::assist::normaliser {
namespace classify_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using nlohmann::json;
using table::Cell;
using table::Column;
using table::Table;

// Holds the fault, harm and part terms in that order. Answers name a term by its position counted
// from 1, so fault 2 is 漏液 and harm 2 is 红肿; reordering a list changes what the cases below
// expect. The last entry of each list doubles as the fallback.
const TermLists kTerms{{"报警", "漏液", "断裂", "堵塞", "其他"}, {"无", "红肿", "其他"}, {"外壳", "管路", "其他"}};

TEST(ReportText, LineOfOneReport) {
  Table table;
  table.append("报告编码", Column::texts({"0001", " 0002 "}));
  table.append("产品名称", Column::texts({"输液泵", "注射器"}));
  table.append("使用过程", Column::texts({"输液中报警", ""}));
  table.append("器械故障表现", Column::fromCells({Cell::text(""), Cell::missing()}));
  const std::vector<std::string> columns{"报告编码", "产品名称", "使用过程", "器械故障表现"};
  EXPECT_EQ(reportText(table, 0, columns),
            "这是一份输液泵所发生的不良事件的报告，其中可额外参考的信息为 使用过程: '输液中报警'。编码: 0001");
  EXPECT_EQ(reportText(table, 1, columns), "这是一份注射器所发生的不良事件的报告，其中可额外参考的信息为 器械故障表现: 'nan'。编码:  0002 ");
  EXPECT_EQ(reportText(table, 0, {"报告编码", "使用过程"}),
            "这是一份所发生的不良事件的报告，其中可额外参考的信息为 使用过程: '输液中报警'。编码: 0001");
  // With 使用过程 empty in this row nothing is left to quote, so the whole clause about extra
  // information goes as well. The code keeps its blanks.
  EXPECT_EQ(reportText(table, 1, {"报告编码", "使用过程"}), "这是一份所发生的不良事件的报告。编码:  0002 ");
  EXPECT_THROW(reportText(table, 0, {"报告编码", "伤害表现"}), Error);
}

TEST(BatchPrompt, NumberedTermsReportsAndBothTails) {
  // The lists are shorter than the sample numbers in the expected tails (up to 6), which shows
  // that the samples are fixed text and not derived from the terms.
  const TermLists terms{{"报警", "其他"}, {"无"}, {"外壳"}};
  const std::string head =
      "请严格按以下要求分类（必须返回JSON格式）：\n=== 标准术语 ===\n1. 故障表现:\n1.报警\n2.其他\n2. 伤害表现:\n1.无\n3. 故障部位:\n1.外壳"
      "\n\n=== 待分类数据 ===\n行一\n行二\n\n返回格式要求：\n```json\n{\n  \"结果\": [\n";
  EXPECT_EQ(batchPrompt(terms, {"行一", "行二"}, true),
            head +
                "    {\"编码\": \"6418836412017003182\", \"故障\": [1,2], \"伤害\": [2,3], \"部位\": [3]},\n"
                "    {\"编码\": \"6427719532017004265\", \"故障\": [4], \"伤害\": [5], \"部位\": [6]}\n  ]\n}\n```"
                "\n注意：\n1. 必须使用双引号\n2. 编码必须与输入完全一致\n3. 数字对应术语编号\n4. 可以返回多个编号，用数组表示,不允许返回空数组");
  EXPECT_EQ(batchPrompt(terms, {"行一", "行二"}, false),
            head +
                "    {\"编码\": \"6418836412017003182\", \"故障\": 1, \"伤害\": 2, \"部位\": 3},\n"
                "    {\"编码\": \"6427719532017004265\", \"故障\": 4, \"伤害\": 5, \"部位\": 6}\n  ]\n}\n```"
                "\n注意：\n1. 必须使用双引号\n2. 编码必须与输入完全一致\n3. 数字对应术语编号\n4. 每个字段只返回一个整数");
}

// The fault cell, or "<unreadable>", for one answer item about code "A".
std::string faultCell(const std::string& item, bool oneToMany) {
  // The item is pasted between the brackets as it stands, so a string with two objects and a comma
  // makes an answer of two items.
  const BatchAnswer answer = readBatchAnswer("{\"结果\": [" + item + "]}", oneToMany, kTerms);
  if (!answer.readable) return "<unreadable>";
  const auto found = answer.byCode.find("A");
  if (found == answer.byCode.end()) return "<missing>";
  return cellText(kTerms.fault, found->second[0]) + "|" + cellText(kTerms.harm, found->second[1]);
}

TEST(ReadBatchAnswer, OneToManyAndOneToOne) {
  // Some rules the rows pin down: fault [0, 3, -1] gives 断裂 alone, since numbers below 1 name no
  // term, and 99 falls to the last term, 其他. Texts are read as numbers and fractions are cut, so
  // harm ["2", 1.9] gives 红肿;无. A field left out means the last term in one-to-many but term 1 in
  // one-to-one. A list where one number is due, or the reverse, makes the whole answer unreadable.
  // For a repeated code the later item wins.
  struct Case {
    const char* item;
    bool oneToMany;
    const char* expected;  // fault|harm
  } cases[] = {
      {R"({"编码": "A", "故障": [], "伤害": [2]})", true, "其他|红肿"},
      {R"({"编码": "A", "故障": [2,2], "伤害": [1]})", true, "漏液;漏液|无"},
      {R"({"编码": "A", "故障": [99], "伤害": [1]})", true, "其他|无"},
      {R"({"编码": "A", "故障": [0], "伤害": [1]})", true, "|无"},
      {R"({"编码": "A", "故障": [0, 3, -1], "伤害": ["2", 1.9]})", true, "断裂|红肿;无"},
      // Numbers of any size: beyond the list the last term, below 1 none.
      {R"({"编码": "A", "故障": [1e19, 18446744073709551615], "伤害": [-1e19, -9223372036854775808]})", true, "其他;其他|"},
      {R"({"编码": "A", "故障": ["99999999999999999999"], "伤害": ["-99999999999999999999"]})", true, "其他|"},
      {R"({"编码": "A", "故障": 9223372036854775807, "伤害": -9223372036854775808})", false, "其他|"},
      {R"({"编码": "A"})", true, "其他|其他"},
      {R"({"编码": "A", "故障": 2})", false, "漏液|无"},
      {R"({"编码": "A", "故障": " 3 ", "伤害": 2.7})", false, "断裂|红肿"},
      {R"({"编码": "A", "故障": 0, "伤害": 9})", false, "|其他"},
      {R"({"编码": "A", "伤害": [1]})", false, "<unreadable>"},
      {R"({"编码": "A", "伤害": 1})", true, "<unreadable>"},
      {R"({"编码": "A", "故障": "两"})", false, "<unreadable>"},
      {R"({"故障": 1})", false, "<unreadable>"},
      {R"({"编码": 7, "故障": 1})", false, "<missing>"},
      {R"({"编码": "A", "故障": 1}, {"编码": "A", "故障": 2})", false, "漏液|无"},
  };
  for (const Case& c : cases) EXPECT_EQ(faultCell(c.item, c.oneToMany), c.expected) << c.item;

  const BatchAnswer fenced = readBatchAnswer("\n\n ```json\n{\"结果\": [{\"编码\": \"A\", \"故障\": 2}]}\n```  \n", false, kTerms);
  EXPECT_TRUE(fenced.readable);
  EXPECT_EQ(fenced.byCode.count("A"), 1u);
  EXPECT_TRUE(readBatchAnswer("{}", false, kTerms).readable);
  const BatchAnswer broken = readBatchAnswer("  不是JSON ", false, kTerms);
  EXPECT_FALSE(broken.readable);
  EXPECT_EQ(broken.trimmed, "不是JSON");
  EXPECT_FALSE(readBatchAnswer("[1]", false, kTerms).readable);
  // An answer whose results nest 100,000 levels deep is discarded like any unreadable one (its first
  // item used to be written back as text for the message, which overflowed the stack).
  for (const bool oneToMany : {false, true}) {
    const BatchAnswer deep =
        readBatchAnswer("{\"结果\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}", oneToMany, kTerms);
    EXPECT_FALSE(deep.readable);
    EXPECT_TRUE(deep.byCode.empty());
    EXPECT_EQ(deep.error, "模型的回答的嵌套超过 100 层");
  }
  EXPECT_EQ(broken.error.rfind("模型的回答不是有效的 JSON：第 1 行", 0), 0u) << broken.error;
}

TEST(RunSettings, CheckedBeforeAnyRequest) {
  EXPECT_EQ(checkRunSettings(" 10 ", "0").batchSize, 10);
  EXPECT_EQ(checkRunSettings("+2", " 3 ").intervalSeconds, 3);
  struct Bad {
    const char *size, *interval, *message;
  } bad[] = {
      {"0", "3", "处理参数无效：每批处理量: 0"},
      {"-5", "3", "处理参数无效：每批处理量: -5"},
      {"2.5", "3", "处理参数无效：每批处理量: 2.5"},
      {"10", "-1", "处理参数无效：请求间隔(秒): -1"},
      {"10", "", "处理参数无效：请求间隔(秒): "},
  };
  for (const Bad& b : bad) {
    try {
      checkRunSettings(b.size, b.interval);
      // Reached only if the check lets the value through; without it a missing exception would go
      // unnoticed.
      ADD_FAILURE() << b.message;
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), b.message);
    }
  }
  // An empty field means the default of 15, yet a field of blanks is an error.
  EXPECT_EQ(checkMaximum(""), 15);
  EXPECT_EQ(checkMaximum(" 4"), 4);
  EXPECT_THROW(checkMaximum("-1"), Error);
  EXPECT_THROW(checkMaximum("  "), Error);
}

// Row i carries the code C(i+1), so C4 sits in row 3. With 0 rows the columns exist but are empty.
Table reports(std::size_t rows) {
  std::vector<std::string> codes, products, faults;
  for (std::size_t i = 0; i < rows; ++i) {
    codes.push_back("C" + std::to_string(i + 1));
    products.push_back("输液泵");
    faults.push_back("报警" + std::to_string(i % 3));
  }
  Table table;
  table.append("报告编码", Column::texts(codes));
  table.append("产品名称", Column::texts(products));
  table.append("器械故障表现", Column::texts(faults));
  return table;
}

struct RunRecord {
  std::vector<std::string> logs, prompts;
  std::vector<std::size_t> progress;
  std::vector<long long> pauses;
  std::function<std::string(const std::string& prompt)> answer;
  ClassifyHooks hooks() {
    // The lambdas hold `this`, so the record must stay alive and in place for as long as the hooks
    // are in use.
    ClassifyHooks h;
    h.log = [this](const std::string& line) { logs.push_back(line); };
    h.request = [this](const std::string& prompt, const std::string& system, const nlohmann::ordered_json& format) {
      EXPECT_EQ(system, kClassifySystemMessage);
      EXPECT_EQ(format.dump(), R"({"type":"json_object"})");
      prompts.push_back(prompt);
      return answer(prompt);
    };
    h.batchDone = [this](std::size_t rows, const Table&) { progress.push_back(rows); };
    h.pause = [this](long long seconds) {
      pauses.push_back(seconds);
      return true;
    };
    return h;
  }
  bool logged(const std::string& text) const {
    return std::any_of(logs.begin(), logs.end(), [&](const std::string& line) { return line == text; });
  }
};

// Answers every code of the prompt with fault 2, harm 1, part 1, except the codes in `skip`.
std::string answerAll(const std::string& prompt, const std::set<std::string>& skip = {}) {
  json items = json::array();
  // The sample items in the prompt put a quote between 编码 and the colon, so only report lines
  // match this search. It relies on the code ending its line: for '编码: C12' and a line break the
  // substring is 'C12'.
  for (std::size_t at = prompt.find("编码: C"); at != std::string::npos; at = prompt.find("编码: C", at + 1)) {
    const std::size_t start = at + std::string("编码: ").size();
    const std::string code = prompt.substr(start, prompt.find('\n', start) - start);
    if (!skip.count(code)) items.push_back({{"编码", code}, {"故障", 2}, {"伤害", 1}, {"部位", 1}});
  }
  return "```json\n" + json{{"结果", items}}.dump() + "\n```";
}

TEST(ClassifyReports, BatchesRangesProgressAndPauses) {
  Table table = reports(25);
  RunRecord run;
  run.answer = [](const std::string& prompt) { return answerAll(prompt, {"C4"}); };
  const ClassifyOutcome outcome =
      classifyReports(table, kTerms, false, {10, 2}, {"报告编码", "产品名称", "器械故障表现"}, run.hooks());
  EXPECT_EQ(outcome.unclassified, 0u);
  EXPECT_EQ(run.prompts.size(), 3u);
  EXPECT_TRUE(run.logged("将发送以下列给API: 报告编码, 产品名称, 器械故障表现"));
  for (const char* range : {"\n处理行 1-10 | 发送请求...", "\n处理行 11-20 | 发送请求...", "\n处理行 21-25 | 发送请求..."}) {
    EXPECT_TRUE(run.logged(range)) << range;
  }
  // Progress comes as the rows of each batch, not as a running total; the pause follows the last
  // batch too.
  EXPECT_THAT(run.progress, ElementsAre(10u, 10u, 5u));
  EXPECT_THAT(run.pauses, ElementsAre(2, 2, 2));
  EXPECT_TRUE(run.logged("⚠️ 未找到编码 C4 的分类结果"));
  EXPECT_EQ(table.column(kFaultOut).text(0), "漏液");
  EXPECT_EQ(table.column(kHarmOut).text(24), "无");
  EXPECT_EQ(table.column(kFaultOut).text(3), "其他");  // a code left out gets the fallback terms
  EXPECT_EQ(table.column(kPartOut).text(3), "其他");
}

TEST(ClassifyReports, UnreadableBatchStaysUnwrittenAndIsCounted) {
  Table table = reports(5);
  table.append(std::string(kFaultOut), Column::texts({"旧1", "旧2", "旧3", "旧4", "旧5"}));
  RunRecord run;
  int call = 0;
  // Batches of 2 over five rows: the second call covers rows 2 and 3, and its text is no JSON.
  // Both rows count as unclassified and keep 旧3 and 旧4, while the third batch still runs.
  run.answer = [&](const std::string& prompt) { return ++call == 2 ? std::string("无法解析") : answerAll(prompt); };
  const ClassifyOutcome outcome = classifyReports(table, kTerms, false, {2, 0}, {"报告编码"}, run.hooks());
  EXPECT_EQ(outcome.unclassified, 2u);
  EXPECT_TRUE(run.logged("原始响应内容: 无法解析"));

  // An answer of megabytes reaches the log pane by its start only (the console keeps it whole).
  RunRecord longer;
  const std::string huge(2'000'000, 'x');
  longer.answer = [&](const std::string&) { return huge; };
  // A separate table for the long answer, so that the cell checks at the end still concern the
  // first run.
  Table again = reports(2);
  (void)classifyReports(again, kTerms, false, {2, 0}, {"报告编码"}, longer.hooks());
  const std::string shown = std::string(300, 'x') + "…（共 2,000,000 字节）";
  EXPECT_TRUE(longer.logged("API返回原始结果:\n" + shown));
  EXPECT_TRUE(longer.logged("原始响应内容: " + shown));
  EXPECT_TRUE(std::any_of(run.logs.begin(), run.logs.end(), [](const std::string& l) { return l.starts_with("❌ JSON解析失败: "); }));
  EXPECT_EQ(table.column(kFaultOut).text(1), "漏液");
  EXPECT_EQ(table.column(kFaultOut).text(4), "漏液");
  EXPECT_EQ(table.column(kFaultOut).text(2), "旧3");
  EXPECT_EQ(table.column(kFaultOut).text(3), "旧4");
  EXPECT_THAT(run.progress, ElementsAre(2u, 2u, 1u));
}

TEST(ClassifyReports, FailureKeepsWrittenRowsAndIsLogged) {
  Table table = reports(4);
  RunRecord run;
  int call = 0;
  run.answer = [&](const std::string& prompt) -> std::string {
    // Unlike an unreadable answer, an exception from the request ends the run: it is logged, then
    // passed on to the caller.
    if (++call == 2) throw Error("API调用失败: 401 Unauthorized");
    return answerAll(prompt);
  };
  EXPECT_THROW(classifyReports(table, kTerms, false, {2, 0}, {"报告编码"}, run.hooks()), Error);
  EXPECT_TRUE(run.logged("批量规整失败: API调用失败: 401 Unauthorized"));
  EXPECT_EQ(table.column(kFaultOut).text(1), "漏液");
  // Rows not reached are missing rather than empty text; the column already spans the whole table.
  EXPECT_TRUE(table.column(kFaultOut).isMissing(2));

  Table empty = reports(0);
  RunRecord none;
  none.answer = [](const std::string&) -> std::string { throw Error("no request expected"); };
  EXPECT_EQ(classifyReports(empty, kTerms, false, {10, 0}, {"报告编码"}, none.hooks()).unclassified, 0u);
  EXPECT_FALSE(empty.has(kFaultOut));
  EXPECT_TRUE(none.progress.empty());
}

TEST(Renumber, OneIndexColumnWithFormerLabels) {
  Table table = reports(3);
  table.append("index", Column::int64s({7, 8, 9}));
  table.append("level_0", Column::int64s({1, 2, 3}));
  // The row labels, not the old 'index' values 7, 8, 9, become the new first column; 'level_0' is
  // dropped.
  table.setRowLabels(Column::int64s({30, 10, 20}));
  const Table once = renumberReports(table);
  EXPECT_EQ(once.positions("index").size(), 1u);
  EXPECT_FALSE(once.has("level_0"));
  EXPECT_EQ(once.name(0), "index");
  EXPECT_EQ(once.column("index").text(0), "30");
  EXPECT_FALSE(once.hasRowLabels());
  // The first pass consumed the labels, so the second numbers the rows from 0 and row 2 reads 2
  // instead of 20.
  const Table twice = renumberReports(once);
  EXPECT_EQ(twice.positions("index").size(), 1u);
  EXPECT_EQ(twice.column("index").text(2), "2");
}

}  // namespace classify_test
}  // namespace veltora::assist::normaliser
