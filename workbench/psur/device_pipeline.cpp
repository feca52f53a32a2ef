/*
 * Cleans a device report table and marks it with sensitive words, general fault classes and
 * product classes. PSUR_qixie runs the steps in a fixed order on one working table, each step
 * reading columns that earlier ones wrote or filled. Rules, standard tables, the parameter reader
 * and the console all come from the context. The product classes are optional and their failure is
 * only printed, while errors in the rules, the parameters or the basic cleaning end the run. The
 * prepared marker is written last and makes a later run return its input as it is.
 */
#include "workbench/psur/device_pipeline.h"

#include <string.h>

#include <array>
#include <optional>
#include <string_view>

#include "core/platform/error.h"
#include "core/platform/thread_pool.h"
#include "core/table/ops.h"
#include "core/text/unicode.h"
#include "workbench/cleaning/replay.h"
#include "workbench/psur/columns.h"
#include "workbench/tables/helpers_mark.h"

namespace veltora::workbench::psur {

using table::Cell;
using table::Column;
using table::Table;

namespace {

constexpr const char* kFaults = "器械故障表现";
constexpr const char* kGeneralFaults = "通用故障表现";


// Compared with the whole scope cell, so the order of the parts within each text matters.
const std::array<std::string_view, 4> kImdrfScopes = {"IMDRF|未维护产品|无源|有源|诊断试剂", "IMDRF|未维护产品|有源",
                                                     "IMDRF|未维护产品|无源", "IMDRF|未维护产品|诊断试剂"};
const std::array<std::string_view, 3> kOwnScopes = {"无源", "有源", "体外诊断试剂"};

// Step 9: the combined search text of the given columns.
Column combinedText(const Table& t, const std::vector<std::string>& names) {
  std::vector<const Column*> columns;
  for (const std::string& name : names) columns.push_back(&t.column(name));
  // The texts are joined in the order of `names` with nothing between them: "断裂" and "疼痛" give
  // "断裂疼痛". The result has a text in every row, because a missing cell adds whatever Column::text
  // returns for it.
  return makeTextColumn(t.rowCount(), [&](std::size_t row) -> std::optional<std::string> {
    std::string out;
    for (const Column* column : columns) {
      if (column->type() == table::ColumnType::Text && !column->isMissing(row)) {
        out += column->textAt(row);
      } else {
        out += column->text(row);
      }
    }
    return out;
  });
}

// Only whole texts count: "无" is no fault, but "无异常" is kept as a fault, and so is a number.
bool isNoFault(const Column& column, std::size_t row) {
  if (column.isNa(row)) return true;
  const auto value = textOf(column, row);
  return value && (value->empty() || *value == "无" || *value == "没有" || *value == "None");
}

// Step 16, guarded: the product library's classes.
void addProductClasses(Table& t, PipelineContext& context) {
  print(context, "正在添加产品分类信息...");
  // The table is replaced only after the merge has succeeded, so a missing library leaves it
  // untouched. If a class column turns out to be missing afterwards, the merged columns stay.
  try {
    const Table& library = standardTable(context.biaozhun, "器械品种库");
    library.position("产品名称");
    // Library columns the report table already has are replaced by the library's.
    std::vector<std::string> replaced;
    // Dropping these first keeps the merge from meeting the same column name on both sides. The
    // product name stays because it is the join key.
    for (const std::string& name : library.names()) {
      if (name != "产品名称" && t.has(name)) replaced.push_back(name);
    }
    t = table::merge(t.drop(replaced), library, {"产品名称"}, table::JoinKind::Left);
    // The left join keeps reports whose product is not in the library; their empty class cells are
    // filled here.
    for (const char* name : {"产品大类", "一级类别", "二级类别"})
      t.assign(name, fillMissing(t.column(name), Cell::text("-未分类-")));
  } catch (const std::exception&) {
    print(context, "产品分类信息添加失败...");
  }
}

}  // namespace

Table deviceTermSet(const Table& rules, std::ostream& console) {
  const Column& scopes = rules.column("适用范围");
  bool imdrf = false;
  // A single rule mentioning IMDRF switches the whole table to the IMDRF set, so the search stops
  // at the first one.
  for (std::size_t row = 0; row < rules.rowCount() && !imdrf; ++row) {
    const auto scope = textOf(scopes, row);
    imdrf = scope && text::contains(*scope, "IMDRF");
  }
  console << (imdrf ? "使用参照IMDRF制定的术语集" : "使用自定的术语集") << '\n';
  std::vector<uint8_t> keep(rules.rowCount());
  for (std::size_t row = 0; row < rules.rowCount(); ++row) {
    const auto scope = textOf(scopes, row);
    if (!scope) continue;
    if (imdrf) {
      // Equality, unlike the containment test above: a scope of "IMDRF" alone selects this set but
      // is itself not kept.
      for (std::string_view wanted : kImdrfScopes) keep[row] |= *scope == wanted;
    } else {
      for (std::string_view wanted : kOwnScopes) keep[row] |= *scope == wanted;
    }
  }
  Table kept = rules.filter(keep);
  kept.resetRowLabels();
  if (kept.rowCount() == 0) throw Error("器械关键词规则表中没有适用于所选术语集的规则");
  // Every kept rule is pointed at the same result column, whatever the rule table named.
  kept.assign("结果列", makeTextColumn(kept.rowCount(), [](std::size_t) { return std::string(kGeneralFaults); }));
  return kept;
}

std::vector<text::Regex> sensitiveWordPatterns(const Table& parameters) {
  // Rows count from zero: the words are in rows 3 and 4, so five rows are the least that will do.
  // The row number in the message below counts from zero too.
  if (parameters.rowCount() < 5) throw Error(std::string(kWarningParameters) + " 的第一个工作表少于5行数据");
  const Column& values = parameters.column("值");
  std::string joined;
  for (std::size_t row : {std::size_t{3}, std::size_t{4}}) {
    const auto value = textOf(values, row);
    if (!value) throw Error(std::string(kWarningParameters) + " 第" + std::to_string(row) + "行的“值”不是文本");
    joined += (row == 3 ? "" : "|") + std::string(*value);
  }
  std::vector<text::Regex> patterns;
  std::size_t start = 0;
  // Cuts at every bar, and the piece after the last bar ends the loop: "a|b" and "c" join to
  // "a|b|c" and give three patterns. A bar inside brackets would be cut as well, so a word cannot
  // contain an alternation.
  while (true) {
    const std::size_t bar = joined.find('|', start);
    patterns.emplace_back(std::string_view(joined).substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return patterns;
}

namespace {

// A pattern without any special character matches exactly where its text occurs.
bool isLiteral(std::string_view pattern) { return pattern.find_first_of("\\^$.|?*+()[]{}") == std::string_view::npos; }

bool found(const text::Regex& pattern, std::string_view text) {
  const std::string& source = pattern.pattern();
  // Plain words skip the regex engine and are compared byte by byte. An empty pattern counts as
  // found in any text, and is settled before memmem is called.
  if (isLiteral(source)) return source.empty() || memmem(text.data(), text.size(), source.data(), source.size()) != nullptr;
  return pattern.contains(text);
}

}  // namespace

std::string matchedKeywords(std::string_view text, const std::vector<text::Regex>& patterns) {
  std::string out;
  // A flag is used instead of testing `out`, because an empty pattern that matched leaves `out`
  // empty.
  bool first = true;
  for (const text::Regex& pattern : patterns) {
    if (!found(pattern, text)) continue;
    if (!first) out += ';';
    // Writes the pattern, not the text it matched, in pattern order: with patterns a, b, c the
    // text "c a" gives "a;c".
    out += pattern.pattern();
    first = false;
  }
  return out;
}

Table PSUR_qixie(const Table& data, PipelineContext& context) {
  print(context, "程序正在启动...");
  print(context, "正在载入，请稍候...");
  const std::optional<Table> rules = SQL_gettable(context.library, kDeviceRuleTable);
  if (!rules) throw Error(std::string("无法读取资源库表 ") + kDeviceRuleTable);
  // Runs before the marker check, so an unusable rule table stops the run for prepared data too.
  const Table guize3 = deviceTermSet(*rules, context.console);
  if (data.has(kPreparedMarker)) {
    print(context, "●检测到导入的数据前期已清洗过，不再执行数据清洗。");
    return data;
  }

  print(context, "●正在执行基础清洗...");
  Table t = CLEAN_replay_operations(data, standardTable(context.biaozhun, "器械清洗"), context.console);

  print(context, "正在添加敏感词标记...");
  // combinedText throws on a missing column before anything is assigned, so the second attempt
  // starts from the same table. If one of its three columns is missing as well, the error ends the
  // run.
  try {
    t.assign("医院填写的信息", combinedText(t, {kFaults, "伤害表现", "使用过程", "事件原因分析描述", "初步处置情况"}));
  } catch (const std::exception&) {
    t.assign("医院填写的信息", combinedText(t, {kFaults, "伤害表现", "使用过程"}));
  }
  const std::vector<text::Regex> patterns =
      sensitiveWordPatterns(context.reader(context.peizhidir, kWarningParameters));
  {
    // Each distinct combined text is searched once; the texts are searched on the worker threads,
    // each into its own slot, so the marks never depend on the thread count.
    const Column& combined = t.column("医院填写的信息");
    const table::TextDictionary& texts = combined.dictionary();
    std::vector<std::string> byCode(texts.size());
    platform::parallelFor(texts.size(), 512, [&](std::size_t begin, std::size_t end) {
      for (std::size_t code = begin; code < end; ++code) byCode[code] = matchedKeywords(texts.at(code), patterns);
    });
    // The result dictionary gets its texts in order of first use, as a row-by-row build would.
    const auto codes = combined.codes();
    // kMissingCode here means "not used yet". With row codes 2, 0, 2 the first row registers the
    // marks of text 2, the second those of text 0, and the third reuses the first code.
    std::vector<uint32_t> resultCode(texts.size(), Column::kMissingCode);
    table::TextColumnBuilder builder;
    builder.reserve(t.rowCount());
    for (std::size_t row = 0; row < t.rowCount(); ++row) {
      const uint32_t code = codes[row];
      if (code == Column::kMissingCode) {
        builder.appendMissing();
        continue;
      }
      if (resultCode[code] == Column::kMissingCode) resultCode[code] = builder.code(byCode[code]);
      builder.appendCode(resultCode[code]);
    }
    t.assign("敏感词", builder.finish());
  }

  print(context, "正在添加通用关键词标记...");
  // The fill is a part of all four IMDRF scope texts, so it has to be in place before the rules
  // are applied.
  t.assign("产品类别", fillMissing(t.column("产品类别"), Cell::text("未维护产品")));
  {
    // Comes after the sensitive word search, so the placeholder never enters the combined hospital
    // text, yet before CLEAN_tarnix, which sees it in place of the empty or "无" cells.
    const Column& faults = t.column(kFaults);
    std::vector<Cell> cells;
    cells.reserve(t.rowCount());
    for (std::size_t row = 0; row < t.rowCount(); ++row)
      cells.push_back(isNoFault(faults, row) ? Cell::text("无故障或未填写故障") : faults.at(row));
    t.assign(kFaults, Column::fromCells(cells));
  }
  CLEAN_tarnix(t, guize3, "加关键词", std::nullopt, &context.console);

  addProductClasses(t, context);

  // Set only at the end, so a run that throws earlier never yields a table marked as prepared.
  t.assign(kPreparedMarker, makeTextColumn(t.rowCount(), [](std::size_t) { return std::string("是"); }));
  print(context, "●数据清洗完成。");
  return t;
}

}  // namespace veltora::workbench::psur
