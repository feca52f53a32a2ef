/*
 * Prepares report data for quality evaluation: it picks the scoring criteria, unifies city names
 * and derives the columns that the scoring items refer to. chooseCriteria changes the run table
 * itself through the city rules, while prepareWorking works on a copy, so city names reach the
 * working table only if they were unified before the copy. Device columns are derived first and as
 * far as the table allows; drug columns follow when the drug marker column is present. City rules
 * are staged in a CityColumn and written back in one go, even when a rule throws.
 */
#include "quality/sampling/preparation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/io/own_files.h"
#include "core/platform/error.h"
#include "core/platform/paths.h"
#include "core/platform/thread_pool.h"
#include "core/table/dates.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"
#include "quality/importing/raw_import.h"

namespace veltora::quality {

namespace fs = std::filesystem;
using table::Cell;
using table::Column;
using table::Table;

namespace {

constexpr std::size_t kRowGrain = 1 << 13;  // rows per piece of parallel text building

struct BuiltInRow {
  const char* item;
  const char* criterion;
  int points;
};

// Items such as 型号和规格 carry the names of columns deviceUnit merges from several fields, and 识别代码
// is the row number prepareWorking assigns; it has 0 points. The points add up to 92. Where a
// criterion splits its points, the parts must match the total: 使用过程 is 5 + 5 + 4 + 4 = 18.
const BuiltInRow kBuiltIn[] = {
      {"识别代码", "", 0},
      {"报告人", "填写人名或XX科室，得1分", 1},
      {"联系人", "填写报告填报人员姓名或XX科X医生，得1分", 1},
      {"联系电话", "填写报告填报人员移动电话或所在科室固定电话，得1分", 1},
      {"注册证编号/曾用注册证编号", "可利用国家局数据库检索，注册证号与产品名称及事件描述相匹配的，得8分", 8},
      {"产品名称", "可利用国家局数据库检索，注册证号与产品名称及事件描述相匹配的，得4分", 4},
      {"型号和规格", "规格和型号任填其一，且内容正确，得4分", 4},
      {"产品批号和产品编号", "产品批号和编号任填其一，且内容正确，,得4分。\n注意：（1）如果该器械使用年限久远，或在院外用械，批号或编号无法查询追溯的，报告表“使用过程”中给予说明的，得4分；（2）出现YZB格式、YY格式、GB格式等产品标准格式，或“XX生产许XX”等许可证号，得0分；（3）出现和注册证号一样的数字，得0分。", 4},
      {"生产日期", "确保“生产日期”和“有效期至”逻辑正确，“有效期至”晚于“生产日期”，且两者时间间隔应为整月或整年，得2分。", 2},
      {"有效期至", "确保生产日期和有效期逻辑正确。\n注意：如果该器械是使用年限久远的（2014年之前生产产品），或在院外用械，生产日期和有效期无法查询追溯的，并在报告表“使用过程”中给予说明的，该项得4分", 2},
      {"事件发生日期", "指发生医疗器械不良事件的日期，应与使用过程描述一致，如仅知道事件发生年份，填写当年的1月1日；如仅知道年份和月份，填写当月的第1日；如年月日均未知，填写事件获知日期，并在“使用过程”给予说明。填写正确得2分。\n注意：“事件发生日期”早于“器械使用日期”的，得0分。", 2},
      {"发现或获知日期", "指报告单位发现或知悉该不良事件的日期，填写正确得5分。\n注意：“发现或获知日期”早于“事件发生日期”的，或者早于使用日期的，得0分。", 5},
      {"伤害", "分为“死亡”、“严重伤害”“其他”，判断正确，得8分。", 8},
      {"伤害表现", "描述准确且简明，或者勾选的术语贴切的，得6分；描述较为准确且简明，或选择术语较为贴切，或描述准确但不够简洁，得3分；描述冗长、填成器械故障表现的，得0分。\n注意：对于“严重伤害”事件，需写明实际导致的严重伤害，填写不恰当的或填写“无”的，得0分。伤害表现描述与使用过程中关于伤害的描述不一致的，得0分。对于“其他”未对患者造成伤害的，该项可填“无”或未填写，默认得6分。", 6},
      {"器械故障表现", "描述准确而简明，或者勾选的术语贴切的，得6分；描述较为准确，或选择术语较为贴切，或描述准确但不够简洁，得3分；描述冗长、填成伤害表现的，得0分。故障表现与使用过程中关于器械故障的描述不一致的，得0分。\n注意：对于不存在器械故障但仍然对患者造成了伤害的，在伤害表现处填写了对应伤害，该项填“无”，默认得6分。", 6},
      {"年龄和年龄类型", "医疗器械若未用于患者或者未造成患者伤害的，患者信息非必填项，默认得1分。", 1},
      {"性别", "医疗器械若未用于患者或者未造成患者伤害的，患者信息非必填项，默认得1分。", 1},
      {"预期治疗疾病或作用", "指涉及医疗器械的用途或适用范围，如治疗类医疗器械的预期治疗疾病，检验检查类、辅助治疗类医疗器械的预期作用等。填写完整准确，得4分；未填写、填写不完整或填写错误，得0分。", 4},
      {"器械使用日期", "需与使用过程描述的日期一致，若器械使用日期和不良事件发生日期不是同一天，填成“不良事件发生日期”的，得0分；填成“有源设备启用日期”的，得0分。如仅知道事件使用年份，填写当年的1月1日；如仅知道年份和月份，填写当月的第1日；如年月日均未知，填写事件获知日期，并在“使用过程”给予说明。", 2},
      {"使用场所和场所名称", "使用场所为“医疗机构”的，场所名称可以为空，默认得2分；使用场所为“家庭”或“其他”，但勾选为医疗机构的，得0分；如使用场所为“其他”，没有填写实际使用场所或填写错误的，得0分。", 2},
      {"使用过程", "按照以下四个要素进行评分：\n（1）具体操作使用情况（5分）\n详细描述具体操作人员资质、操作使用过程等信息，对于体外诊断医疗器械应填写患者诊疗信息（如疾病情况、用药情况）、样品检测过程与结果等信息。该要素描述准确完整的，得5分；较完整准确的，得2.5分；要素缺失的，得0分。\n（2）不良事件情况（5分）\n详细描述使用过程中出现的非预期结果等信息，对于体外诊断医疗器械应填写发现的异常检测情况，该要素描述完整准确的，得5分；较完整准确的，得2.5分；要素缺失的，得0分。\n（3）对受害者的影响（4分）\n详细描述该事件（可能）对患者造成的伤害，（可能）对临床诊疗造成的影响。有实际伤害的事件，需写明对受害者的伤害情况，包括必要的体征（如体温、脉搏、血压、皮损程度、失血情况等）和相关检查结果（如血小板检查结果）；对于可能造成严重伤害的事件，需写明可能对患者或其他人员造成的伤害。该要素描述完整准确的，得4分；较完整准确的，得2分；要素缺失的，得0分。\n（4）采取的治疗措施及结果（4分）\n有实际伤害的情况，须写明对伤者采取的治疗措施（包括用药、用械、或手术治疗等，及采取各个治疗的时间），以及采取治疗措施后的转归情况。该要素描述完整准确得4分，较完整准确得2分，描述过于笼统简单，如描述为“对症治疗”、“报告医生”、“转院”等，或者要素缺失的，得0分；无实际伤害的，该要素默认得4分。", 18},
      {"合并用药/械情况说明", "有合并用药/械情况但没有填写此项的，得0分；填写不完整的，得2分；评估认为该不良事件过程中不存在合并用药/械情况的，该项不填写可得4分。\n如：输液泵泵速不准，合并用药/械情况应写明输注的药液、并用的输液器信息等。", 4},
      {"事件原因分析和事件原因分析描述", "原因分析不正确，如对于产品原因（包括说明书等）、操作原因 、患者自身原因 、无法确定的勾选与原因分析的描述的内容不匹配的，得0分，例如勾选了产品原因，但描述中说明该事件可能是未按照说明书要求进行操作导致（操作原因）；原因分析正确，但原因分析描述填成使用过程或者处置方式的，得2分。", 4},
      {"初步处置情况", "包含产品的初步处置措施和对患者的救治措施等，填写完整得2分，部分完整得1分，填写过于简单得0分。", 2},
};

// A cell's content as the item texts show it: its text form, "-未填写-" for no value.
std::string fieldText(const Column& column, std::size_t row) {
  return column.isNa(row) ? std::string("-未填写-") : column.text(row);
}

// fieldText appended to `out`, without a copy for a text cell.
void appendFieldText(const Column& column, std::size_t row, std::string& out) {
  // A missing cell of a text column takes the other branch, so it still shows as "-未填写-".
  if (column.type() == table::ColumnType::Text && !column.isMissing(row)) {
    out += column.textAt(row);
  } else {
    out += fieldText(column, row);
  }
}

// The date of a cell; nothing for a cell that holds none, and nothing for a date outside the span a
// date-time holds (a workbook's 9999-12-31 comes as that text), so one such cell costs its own
// report its day count and nothing else.
std::optional<table::DateTime> dateOf(const Column& column, std::size_t row) {
  if (column.isNa(row)) return std::nullopt;
  const Cell cell = column.at(row);
  if (cell.kind() == Cell::Kind::DateTime) return cell.asDateTime();
  // A plain number is not read as a date serial; it counts as no date.
  if (!cell.isText()) return std::nullopt;
  try {
    return table::parseDateLenient(cell.asText());
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Texts of a column, "" standing for no value (which no rule matches).
std::vector<std::optional<std::string>> textsOf(const Table& table, const char* name) {
  // An absent column, a missing cell and a cell that is no text all stay nullopt, so callers that
  // need the column must check for it themselves.
  std::vector<std::optional<std::string>> texts(table.rowCount());
  if (const auto position = table.find(name)) {
    const Column& column = table.column(*position);
    for (std::size_t row = 0; row < texts.size(); ++row) {
      if (!column.isNa(row) && column.at(row).isText()) texts[row] = column.text(row);
    }
  }
  return texts;
}

// A staged copy of 市级监测机构. Rules change `cells_` in the order they are called, a later match
// overwriting an earlier one, and the table sees nothing until commit(). The table is held by
// reference and must outlive this object.
class CityColumn {
 public:
  explicit CityColumn(Table& table) : table_(table) {
    if (const auto position = table.find("市级监测机构")) {
      const Column& column = table.column(*position);
      for (std::size_t row = 0; row < column.size(); ++row) cells_.push_back(column.at(row));
    } else {
      cells_.assign(table.rowCount(), Cell());
    }
  }
  // Sets `name` in the rows whose `texts` hold a match of `pattern`.
  void where(const std::vector<std::optional<std::string>>& texts, const text::Regex& pattern, const std::string& name) {
    // Set even when no row matches, so running any rule makes commit() write the column, and
    // create it where the table had none.
    touched_ = true;
    // One budget, sized by the number of texts, is shared by all matches of this pass.
    const text::RegexBudget budget(text::RegexBudget::forTexts(texts.size()));
    for (std::size_t row = 0; row < texts.size(); ++row) {
      if (texts[row] && pattern.contains(*texts[row], &budget)) cells_[row] = Cell::text(name);
    }
  }
  // Shows the staged state, including the changes of rules not yet committed, so that a rule can
  // build on the result of earlier ones.
  std::vector<std::optional<std::string>> texts() const {
    std::vector<std::optional<std::string>> out(cells_.size());
    for (std::size_t row = 0; row < cells_.size(); ++row)
      if (cells_[row].isText()) out[row] = cells_[row].asText();
    return out;
  }
  // Writes the column back; a list whose rules never ran leaves the table as it was.
  void commit() {
    if (touched_) table_.assign("市级监测机构", Column::fromCells(cells_));
  }

 private:
  Table& table_;
  std::vector<Cell> cells_;
  bool touched_ = false;
};

// The entries of a city list; an entry that is no text is nullopt, and stops the rules when reached.
std::vector<std::optional<std::string>> cityEntries(const Table& cities) {
  // A list without its column fails here, before any rule has run, whereas a bad cell inside the
  // list fails only when its turn comes.
  if (!cities.has("地市列表")) throw Error(table::missingColumnMessage("地市列表"));
  const Column& column = cities.column("地市列表");
  std::vector<std::optional<std::string>> entries;
  for (std::size_t row = 0; row < column.size(); ++row) {
    if (column.isNa(row) || !column.at(row).isText()) {
      entries.emplace_back();
    } else {
      entries.emplace_back(column.text(row));
    }
  }
  return entries;
}

const std::string& entryText(const std::optional<std::string>& entry) {
  // For the entries 广州, a number, 佛山, the rules of 广州 have run by the time this throws, and those
  // of 佛山 never do.
  if (!entry) throw Error("地市列表中有不是地市名称的单元格");
  return *entry;
}

void requireColumn(const Table& table, const char* name) {
  if (!table.has(name)) throw Error(table::missingColumnMessage(name));
}

// A merged item text of `parts` (label, field; an empty label joins its field without a break).
Column mergedColumn(const Table& table, const std::vector<std::pair<std::string, std::string>>& parts,
                    const std::string& separator) {
  // All fields are looked up before any text is built, so a missing one throws with no work done.
  // With 型号 "A1", no 规格 and the separator "   \n", a row reads "型号：A1   \n规格：-未填写-".
  std::vector<const Column*> fields;
  for (const auto& part : parts) {
    requireColumn(table, part.second.c_str());
    fields.push_back(&table.column(part.second));
  }
  table::PackedTextsBuilder texts(table.rowCount(), kRowGrain);
  texts.make(0, table.rowCount(), [&](std::size_t row, std::string& text) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // The empty label of 年龄单位 suppresses the separator, so 35 and 岁 give "年龄:35岁" on one line.
      if (i > 0 && !parts[i].first.empty()) text += separator;
      text += parts[i].first;
      appendFieldText(*fields[i], row, text);
    }
  });
  return texts.finish();
}

using Parts = std::vector<std::pair<std::string, std::string>>;

// Assigns the merged item texts side by side: the columns before the first one lacking a field are
// assigned in order, then that one raises its error, as when made one at a time.
void assignMerged(Table& table, const std::vector<std::pair<std::string, Parts>>& merged, const std::string& separator) {
  // Fields are checked against the table as it is before any assignment, so a merged column cannot
  // use another one from the same list as its source.
  std::size_t complete = 0;
  auto hasFields = [&table](const Parts& parts) {
    return std::all_of(parts.begin(), parts.end(), [&table](const auto& part) { return table.has(part.second); });
  };
  while (complete < merged.size() && hasFields(merged[complete].second)) ++complete;
  std::vector<Column> columns(complete);
  // The tasks only read the table and each fills its own slot. Assigning waits until all are done,
  // since it would change the table under the readers.
  platform::parallelTasks(complete, [&](std::size_t i) { columns[i] = mergedColumn(table, merged[i].second, separator); });
  for (std::size_t i = 0; i < complete; ++i) table.assign(merged[i].first, columns[i]);
  if (complete < merged.size()) mergedColumn(table, merged[complete].second, separator);  // throws
}

// Adds the time limit columns and then the merged item texts, and throws at the first missing
// source column. What was assigned before that stays in the table, which prepareWorking relies on
// for tables that hold only part of the device columns.
void deviceUnit(Table& table) {
  requireColumn(table, "报告日期");
  requireColumn(table, "发现或获知日期");
  const Column& reported = table.column("报告日期");
  const Column& learnt = table.column("发现或获知日期");
  std::vector<std::optional<std::int64_t>> days(table.rowCount());
  std::vector<Cell> limit(table.rowCount());
  // Each row writes only its own elements of `days` and `limit`, so the pieces need no locking.
  // `days` is kept for the rating below.
  platform::parallelFor(days.size(), kRowGrain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t row = begin; row < end; ++row) {
      const auto a = dateOf(reported, row);
      const auto b = dateOf(learnt, row);
      if (a && b) days[row] = table::dayDifference(*a, *b);
      // A row lacking either date gets an empty text, not a missing value.
      limit[row] = days[row] ? Cell::integer(*days[row]) : Cell::text("");
    }
  });
  table.assign("报告时限", Column::fromCells(limit));

  // Checked after 报告时限 is assigned: a table without 伤害 keeps its day counts, and 报告时限情况 stays at
  // the default set by prepareWorking.
  requireColumn(table, "伤害");
  const Column& harm = table.column("伤害");
  table::PackedTextsBuilder rating(table.rowCount(), kRowGrain);
  rating.make(0, table.rowCount(), [&](std::size_t row, std::string& out) {
    const std::string harmText = harm.isNa(row) ? std::string() : harm.text(row);
    const std::string count = days[row] ? std::to_string(*days[row]) : std::string();
    // The limits are inclusive: 死亡 with 7 days gives "死亡未超时，报告时限：7", with 8 days "！疑似超时报告，报告时限：8".
    // A row without a day count, or with any other harm text, also takes the last branch; without
    // a count nothing follows the colon.
    if (days[row] && harmText == "死亡" && *days[row] <= 7) {
      out += "死亡未超时，报告时限：";
    } else if (days[row] && harmText == "严重伤害" && *days[row] <= 20) {
      out += "严重伤害未超时，报告时限：";
    } else if (days[row] && harmText == "其他" && *days[row] <= 30) {
      out += "其他未超时，报告时限：";
    } else {
      out += "！疑似超时报告，报告时限：";
    }
    out += count;
  });
  table.assign("报告时限情况", rating.finish());

  const std::vector<std::pair<std::string, Parts>> merged = {
      {"型号和规格", {{"型号：", "型号"}, {"规格：", "规格"}}},
      {"产品批号和产品编号", {{"产品批号：", "产品批号"}, {"产品编号：", "产品编号"}}},
      {"使用场所和场所名称", {{"使用场所：", "使用场所"}, {"场所名称：", "场所名称"}}},
      {"年龄和年龄类型", {{"年龄：", "年龄"}, {"年龄类型：", "年龄类型"}}},
      {"事件原因分析和事件原因分析描述", {{"事件原因分析：", "事件原因分析"}, {"事件原因分析描述：", "事件原因分析描述"}}},
      {"是否开展了调查及调查情况", {{"是否开展了调查：", "是否开展了调查"}, {"调查情况：", "调查情况"}}},
      {"控制措施情况",
       {{"是否已采取控制措施：", "是否已采取控制措施"}, {"具体控制措施：", "具体控制措施"}, {"未采取控制措施原因：", "未采取控制措施原因"}}},
      {"是否为错报误报报告及错报误报说明", {{"是否为错报误报报告：", "是否为错报误报报告"}, {"错报误报说明：", "错报误报说明"}}},
      {"是否合并报告及合并报告编码", {{"是否合并报告：", "是否合并报告"}, {"合并报告编码：", "合并报告编码"}}},
  };
  assignMerged(table, merged, "   \n");
}

// Adds the drug columns to a table that has the marker column, which is read without a check
// further down. It runs after deviceUnit and replaces the 报告时限 written there.
void drugTexts(Table& table) {
  // 患者姓名 is a source of a merged text below, so a table without it gets a placeholder column;
  // existing names are kept.
  if (!table.has("患者姓名")) table.assign("患者姓名", Column::texts(std::vector<std::string>(table.rowCount(), "保密")));
  for (const char* name : {"报告日期", "不良反应发生时间", "伤害", "严重药品不良反应"}) requireColumn(table, name);
  const Column& reported = table.column("报告日期");
  const Column& onset = table.column("不良反应发生时间");
  std::vector<Cell> limit;
  for (std::size_t row = 0; row < table.rowCount(); ++row) {
    const auto a = dateOf(reported, row);
    const auto b = dateOf(onset, row);
    // Unlike the whole days of the device rule, this keeps fractions: 36 hours between the two
    // times give 1.5.
    limit.push_back(a && b ? Cell::number(static_cast<double>(a->ns - b->ns) / static_cast<double>(table::kNsPerDay))
                           : Cell::text(""));
  }
  table.assign("报告时限", Column::fromCells(limit));

  const Column& fresh = table.column(kDrugMarker);
  const Column& harm = table.column("伤害");
  const Column& serious = table.column("严重药品不良反应");
  std::vector<std::string> kinds(table.rowCount());
  for (std::size_t row = 0; row < kinds.size(); ++row) {
    std::string text = fieldText(fresh, row) + fieldText(harm, row) + "    " + fieldText(serious, row);
    // The replacements work on the joined text. With only 伤害 filled as 其他, "-未填写-其他    -未填写-"
    // becomes "其他    " and then "一般    "; the four blanks stay. 严重伤害 is shortened to 严重 the same
    // way.
    kinds[row] = text::replaceAll(text::replaceAll(text::replaceAll(text, "-未填写-", ""), "其他", "一般"), "严重伤害", "严重");
  }
  table.assign("报告类型", Column::texts(kinds));

  const std::vector<std::pair<std::string, Parts>> merged = {
      {"关联性评价和ADR分析",
       {{"停药减药后反应是否减轻或消失：", "停药减药后反应是否减轻或消失"},
        {"再次使用可疑药是否出现同样反应：", "再次使用可疑药是否出现同样反应"},
        {"报告人评价：", "报告人评价"}}},
      {"ADR过程描述以及处理情况",
       {{"不良反应发生时间：", "不良反应发生时间"}, {"不良反应过程描述：", "不良反应过程描述"},
        {"不良反应结果:", "不良反应结果"}, {"对原患疾病影响:", "对原患疾病影响"}, {"后遗症表现：", "后遗症表现"},
        {"死亡时间:", "死亡时间"}, {"直接死因:", "直接死因"}}},
      {"报告者及患者有关情况",
       {{"患者姓名：", "患者姓名"}, {"性别：", "性别"}, {"出生日期:", "出生日期"}, {"年龄:", "年龄"}, {"", "年龄单位"},
        {"民族：", "民族"}, {"体重:", "体重"}, {"原患疾病:", "原患疾病"}, {"病历号/门诊号:", "病历号/门诊号"},
        {"既往药品不良反应/事件:", "既往药品不良反应/事件"}, {"家族药品不良反应/事件:", "家族药品不良反应/事件"}}},
  };
  assignMerged(table, merged, "\n");
}

}  // namespace

// The fallback for chooseCriteria when the workbook gives no criteria, in the row order of
// kBuiltIn.
Table builtInCriteria() {
  std::vector<std::string> items, criteria;
  std::vector<std::int64_t> points;
  for (const BuiltInRow& row : kBuiltIn) {
    items.push_back(row.item);
    criteria.push_back(row.criterion);
    points.push_back(row.points);
  }
  Table table(items.size());
  table.append("评分项", Column::texts(items));
  table.append("打分标准", Column::texts(criteria));
  table.append("满分分值", Column::int64s(std::move(points)));
  return table;
}

// Applies four rules per list entry, in order, so a later entry can overwrite an earlier one.
// `region` and `address` are read once up front, as no rule changes them; the city texts are read
// again for each entry because the rules do.
void normaliseCitiesFromConfig(Table& run, const Table& cities) {
  const auto entries = cityEntries(cities);
  const auto region = textsOf(run, "上报单位所属地区");
  const auto address = textsOf(run, "联系地址");
  CityColumn city(run);
  // The destructor also runs when an exception leaves the loop, so matches made before a bad entry
  // or a missing column are still written. It must be declared after `city` to be destroyed before
  // it.
  struct Committer {
    CityColumn& column;
    ~Committer() { column.commit(); }
  } committer{city};
  const text::Regex shunde("顺德"), beihai("北海"), beihaiCity("北海市");
  for (const auto& item : entries) {
    const std::string& entry = entryText(item);
    // Checked inside the loop, so an empty city list never complains about a missing column.
    requireColumn(run, "上报单位所属地区");
    // The entry is used as a regular expression, so special characters in a city name would act as
    // pattern syntax.
    city.where(region, text::Regex(entry), entry);
    // Follows the entry rule so that it wins: a region containing 顺德 ends as 佛山 even if 顺德 is
    // itself a list entry.
    city.where(region, shunde, "佛山");
    // Shortens any staged name containing 北海, such as 北海市, to 北海.
    city.where(city.texts(), beihai, "北海");
    requireColumn(run, "联系地址");
    city.where(address, beihaiCity, "北海");
  }
}

// Matches the entries against the monitoring agency instead of the region. A missing agency column
// throws before anything is staged, so the table stays as it was.
void normaliseCitiesFromImport(Table& run, const Table& cities) {
  const auto entries = cityEntries(cities);
  requireColumn(run, "使用单位、经营企业所属监测机构");
  const auto agency = textsOf(run, "使用单位、经营企业所属监测机构");
  CityColumn city(run);
  struct Committer {
    CityColumn& column;
    ~Committer() { column.commit(); }
  } committer{city};
  for (const auto& item : entries) {
    const std::string& entry = entryText(item);
    city.where(agency, text::Regex(entry), entry);
  }
  // Runs once after all entries, so 佛山 overrides whatever they set for a 顺德 region. If the column
  // is missing, the agency matches are still committed on the way out.
  requireColumn(run, "上报单位所属地区");
  city.where(textsOf(run, "上报单位所属地区"), text::Regex("顺德"), "佛山");
}

// Takes the criteria from the first source that works: held criteria, the workbook in the
// configuration folder, then the built-in table. City rules are optional; their failure is logged
// and leaves the choice standing, but rows they had already changed in `run` stay changed.
CriteriaChoice chooseCriteria(Table& run, const HeldCriteria& held, const fs::path& configFolder, const RunLog& log) {
  const auto say = [&log](const std::string& line) {
    if (log) log(line);
  };
  CriteriaChoice choice;
  // Held criteria without rows count as none. This branch returns early, so the configuration
  // workbook is not read and `choice.dishi` stays unset.
  if (held.criteria && held.criteria->rowCount() > 0) {
    choice.criteria = *held.criteria;
    if (held.cities && held.cities->rowCount() > 0) {
      // A list an earlier run read from the configuration folder is no custom one.
      say(held.customCities ? "\n找到自定义的地市清单，将规整地市名称。" : "\n找到地市清单，将规整地市名称。");
      try {
        normaliseCitiesFromImport(run, *held.cities);
      } catch (const std::exception&) {
        say(std::string(held.customCities ? "\n导入的自定义配置表中，未找到地市清单或清单有误" : "\n未找到地市清单或清单有误") +
            "，不对地市名称进行规整，未维护产品的报表的地市名称将以“未填写”的形式展现。");
      }
    }
    // The drug or cosmetic sheet an import took from the configuration folder is no custom table.
    say(held.criteriaSheet.empty()
            ? std::string("\n您使用了自己导入的配置表作为评分标准。")
            : "\n您使用配置表文件夹中的“tolvex_质量评估.xls“的“" + held.criteriaSheet + "”表作为评分标准。");
    return choice;
  }
  const io::OwnFile workbook{configFolder, "tolvex_质量评估.xls"};
  try {
    std::error_code error;
    if (!fs::is_regular_file(workbook.path(), error)) throw Error("找不到评分标准文件");
    // A run with a modex column takes the sheet 器械持有人, any other the sheet chosen when no name is
    // given. Failure to read either leads to the built-in criteria.
    choice.criteria = run.has("modex") ? io::OwnFiles::sheet(workbook, std::string("器械持有人"))
                                       : io::OwnFiles::sheet(workbook);
    say("\n您使用配置表文件夹中的“tolvex_质量评估.xls“作为评分标准。");
  } catch (const std::exception&) {
    choice.criteria = builtInCriteria();
    say("\n您使用软件内置的评分标准。");
  }
  // Kept apart from the criteria so that a workbook lacking the city sheet still supplies its
  // criteria.
  try {
    std::error_code error;
    if (!fs::is_regular_file(workbook.path(), error)) throw Error("找不到评分标准文件");
    // Stored before the rules run, so the list stays in the choice even when applying it fails;
    // the log then shows the found line followed by the not-found line.
    choice.dishi = io::OwnFiles::sheet(workbook, std::string("地市清单"));
    say("\n找到地市清单，将规整地市名称。");
    normaliseCitiesFromConfig(run, *choice.dishi);
  } catch (const std::exception&) {
    say("\n未找到地市清单或清单有误，不对地市名称进行规整，未维护产品的报表的地市名称将以“未填写”的形式展现。");
  }
  return choice;
}

// Builds the working table from a copy, leaving `run` untouched. Defaults go in before deviceUnit
// and drugTexts, which overwrite them where their source columns exist.
Table prepareWorking(const Table& run, const std::string& group_by) {
  Table table = run;
  table.resetRowLabels();
  if (!table.has(group_by)) throw Error(table::missingColumnMessage(group_by));
  // Copied before the assignments below, so grouping by a column they replace, such as 识别代码, still
  // uses the original values.
  table.assign("质量评估模式", table.column(group_by));
  // These two defaults remain when deviceUnit stops at its first check: an empty limit and 超时报告.
  table.assign("报告时限", Column::texts(std::vector<std::string>(table.rowCount(), "")));
  table.assign("报告时限情况", Column::texts(std::vector<std::string>(table.rowCount(), "超时报告")));
  std::vector<std::int64_t> key(table.rowCount());
  // Numbers the rows from 0 in table order, replacing any 识别代码 the run had.
  for (std::size_t row = 0; row < key.size(); ++row) key[row] = static_cast<std::int64_t>(row);
  table.assign("识别代码", Column::int64s(std::move(key)));
  try {
    deviceUnit(table);
  } catch (const Error&) {
    // A table of another kind stops at the first device column it lacks.
  }
  // Outside the try, so a table with the marker but without a needed drug column makes the whole
  // preparation fail.
  if (table.has(kDrugMarker)) drugTexts(table);
  return table;
}

}  // namespace veltora::quality
