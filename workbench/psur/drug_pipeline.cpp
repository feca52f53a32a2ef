/*
 * Carries one table, `t`, through a fixed chain: replayed cleaning, library merge, row splitting,
 * name normalisation, two SOC mappings, doses and marks. The order matters, because names must
 * stand alone in a row before they can be joined to the normalisation and MedDRA tables, and the
 * marks are read per reaction row. Guarded steps print a line when they fail and let the chain go
 * on; a failure elsewhere ends the run by exception. The standard tables are shared through the
 * context, where the MedDRA entry is filled in on first use.
 */
#include "workbench/psur/drug_pipeline.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "core/platform/error.h"
#include "core/table/ops.h"
#include "core/text/unicode.h"
#include "workbench/cleaning/presets.h"
#include "workbench/cleaning/replay.h"
#include "workbench/psur/columns.h"
#include "workbench/tables/helpers_derive.h"
#include "workbench/tables/helpers_split.h"

namespace veltora::workbench::psur {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::JoinKind;
using table::Table;

namespace {

constexpr const char* kReactions = "不良反应名称（规整）";
constexpr const char* kNormalisedPt = "AI初步规整PT";
constexpr const char* kCausality = "关联性评价汇总";
constexpr const char* kUnmapped = "其他（未规整）";


// The library with the column names both merge modes start from.
Table renamedLibrary(const Table& library) {
  // The suffix keeps library values apart from report columns of the same name, so a join adds
  // them beside the report's own 通用名称 or 剂型.
  return library.rename({{"注册证备案证", "-注册证备案证"},
                         {"通用名称", "通用名称（历史匹配规整）"},
                         {"剂型", "剂型（历史匹配规整）"},
                         {"-注册人备案人", "-注册人备案人（历史匹配规整）"}});
}

// Splits `column` into rows at ";" and then at "；" (or the other way round).
Table splitTwice(const Table& df, const std::string& column, std::string_view first, std::string_view second) {
  return CLEAN_expand_rows(CLEAN_expand_rows(df, first, {column}), second, {column});
}

// Accepts a text only when all of it, apart from blanks around it, is one finite number: " 0.5 "
// gives 0.5, while "0.5片", "inf" and an empty text give nothing.
std::optional<double> numberFromText(std::string_view text) {
  const std::string_view trimmed = text::strip(text);
  if (trimmed.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (error != std::errc() || end != trimmed.data() + trimmed.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Step 16: doses and units, each sub-step written into `t` as it completes.
void normaliseDoses(Table& t) {
  t.assign("用量（规整后）", t.column("用量"));
  t.assign("用量单位（规整后）", t.column("用量单位"));

  // These are copies, not references, because `t` is reassigned below while both loops still have
  // to test the units as reported.
  const Column units = t.column("用量单位（规整后）");
  const Column doses = t.column("用量（规整后）");
  std::vector<Cell> converted;
  converted.reserve(t.rowCount());
  bool changed = false;
  for (std::size_t row = 0; row < t.rowCount(); ++row) {
    Cell dose = doses.at(row);
    const std::optional<std::string_view> unit = textOf(units, row);
    // Grams become milligrams: the integer 2 gives 2000 and stays an integer, the text "0.5" gives
    // the real number 500. A missing dose passes through unchanged.
    if (unit && (*unit == "g" || *unit == "克")) {
      if (dose.kind() == Cell::Kind::Int) {
        dose = Cell::integer(dose.asInt() * 1000);
      } else if (dose.kind() == Cell::Kind::Float) {
        dose = Cell::number(dose.asFloat() * 1000);
      } else if (dose.isText()) {
        // A gram dose written as text converts when it reads as a number.
        if (const auto value = numberFromText(dose.asText())) dose = Cell::number(*value * 1000);
      }
      changed = true;
    }
    converted.push_back(std::move(dose));
  }
  // Without a gram row the column stays as it was copied and is not rebuilt from cells.
  if (changed) t.assign("用量（规整后）", Column::fromCells(converted));

  bool anyUnit = false;
  for (std::size_t row = 0; row < t.rowCount() && !anyUnit; ++row) {
    const auto unit = textOf(units, row);
    anyUnit = unit && (*unit == "g" || *unit == "克" || *unit == "毫克");
  }
  if (anyUnit) {
    std::vector<Cell> cells;
    cells.reserve(t.rowCount());
    for (std::size_t row = 0; row < t.rowCount(); ++row) {
      const auto unit = textOf(units, row);
      cells.push_back(unit && (*unit == "g" || *unit == "克" || *unit == "毫克") ? Cell::text("mg") : units.at(row));
    }
    t.assign("用量单位（规整后）", Column::fromCells(cells));
  }

  // Bound only now that both columns hold their final values, so a dose of 2 g enters the text as
  // 2000 and mg.
  const Column& dose = t.column("用量（规整后）");
  const Column& unit = t.column("用量单位（规整后）");
  const Column& days = t.column("用法-日");
  const Column& times = t.column("用法-次");
  t.assign("用法用量", makeTextColumn(t.rowCount(), [&](std::size_t row) -> std::optional<std::string> {
             return dosageText(dose.at(row), unit.at(row), days.at(row), times.at(row));
           }));
}

// Step 7: the causality summary column.
void addCausality(Table& t) {
  // Lowest level first. causalitySummary keeps the last assessment present, so this order decides
  // which level wins.
  const std::vector<std::string> levels = {"报告单位评价", "县评价", "市评价", "省评价", "国家评价"};
  std::vector<const Column*> columns;
  // The pointers reach into `t`, so nothing may be assigned to it until the loop is done. A
  // missing level column throws here, before `t` has changed.
  for (const std::string& level : levels) columns.push_back(&t.column(level));
  std::vector<Cell> cells;
  cells.reserve(t.rowCount());
  std::vector<Cell> row(levels.size());
  for (std::size_t r = 0; r < t.rowCount(); ++r) {
    for (std::size_t i = 0; i < levels.size(); ++i) row[i] = columns[i]->at(r);
    cells.push_back(causalitySummary(row));
  }
  t.assign(kCausality, Column::fromCells(cells));
}

// Step 15: the MedDRA hierarchy, or nothing changed when any part fails.
Table furtherSocMapping(const Table& t, PipelineContext& context) {
  auto entry = context.biaozhun.find("meddra");
  if (entry == context.biaozhun.end()) throw Error("标准库中没有表 'meddra'");
  // An int in the entry stands for a table that is not loaded yet. The position calls are made for
  // their exception alone: a sheet lacking a level throws before it is stored, so the entry stays
  // an int and the next run reads the workbook again.
  if (std::holds_alternative<int>(entry->second)) {
    Table meddra = context.reader(context.peizhidir, kMeddraWorkbook);
    for (const char* level : {"PT", "HLT", "HLGT", "SOC"}) meddra.position(level);
    meddra.resetRowLabels();
    entry->second = std::move(meddra);
  }
  const Table& meddra = std::get<Table>(entry->second);
  for (const char* level : {"PT", "HLT", "HLGT", "SOC"}) meddra.position(level);

  const std::vector<std::string> levels = {"PT", "HLT", "HLGT", "SOC"};
  Table work = t;
  // The initial levels are set aside under other names, which frees PT, HLT, HLGT and SOC for the
  // MedDRA columns. Working on a copy leaves the caller's table whole if a later line throws.
  for (const std::string& level : levels) work.append("__initial_" + level, t.column(level));
  work = work.drop({"code", "PT", "HLT", "HLGT", "SOC"});
  Table joined = SMALL_merge_dataframes(work, kReactions, meddra, "PT", &context.console);

  // Must be a copy taken before the loop. The first pass fills empty PT cells from the initial
  // mapping, and the SOC pass, which comes last, would then take unmatched names for matched ones.
  const Column matchedPt = joined.column("PT");
  for (const std::string& level : levels) {
    const Column current = joined.column(level);
    const Column initial = joined.column("__initial_" + level);
    std::vector<Cell> cells;
    cells.reserve(joined.rowCount());
    for (std::size_t row = 0; row < joined.rowCount(); ++row) {
      const bool matched = !matchedPt.isNa(row);
      Cell value = current.at(row);
      // SOC follows the match, not the cell: a matched name keeps the MedDRA value even when that
      // is empty. The other three levels fall back to the initial mapping wherever the joined cell
      // is empty.
      if (level == "SOC") {
        // A name the MedDRA sheet lacks keeps the SOC of the initial mapping when it has one.
        if (!matched && !initial.isNa(row)) value = initial.at(row);
      } else if (current.isNa(row)) {
        value = initial.at(row);
      }
      cells.push_back(std::move(value));
    }
    joined.assign(level, Column::fromCells(cells));
  }
  return joined.drop({"__initial_PT", "__initial_HLT", "__initial_HLGT", "__initial_SOC"});
}

}  // namespace

Table PSUR_DRUG_merge_dfs(const Table& df1, const Table& df2, const std::string& methon) {
  const Table library = renamedLibrary(df2);
  if (methon == "完全") {
    const Table right = library.select({"-注册证备案证", "通用名称（历史匹配规整）", "药品分类", "最主要的一个活性成分",
                                        "剂型（历史匹配规整）", "-注册人备案人（历史匹配规整）"});
    const Column& numbers = df1.column("-注册证备案证");
    Table left = df1;
    // Only the report side is stripped, so "国药准字H123" is looked up as "H123" and library numbers
    // are compared as they stand.
    left.assign("-注册证备案证", makeTextColumn(df1.rowCount(), [&](std::size_t row) -> std::optional<std::string> {
                  const auto value = textOf(numbers, row);
                  if (!value) return std::nullopt;
                  return text::replaceAll(*value, "国药准字", "");
                }));
    return table::merge(left, right, {"-注册证备案证"}, JoinKind::Left);
  }
  if (methon == "精简") {
    // Called for its exception only, so a report table without the key column fails before the
    // library is prepared.
    df1.position("通用名称");
    Table right = library.select({"通用名称（历史匹配规整）", "药品分类", "最主要的一个活性成分", "剂型（历史匹配规整）"});
    // One row per generic name means the left join cannot multiply report rows. The key then gets
    // back its plain name to match the report's column.
    right = table::dropDuplicates(right, {"通用名称（历史匹配规整）"}).rename({{"通用名称（历史匹配规整）", "通用名称"}});
    return table::merge(df1, right, {"通用名称"}, JoinKind::Left);
  }
  throw Error("未知的药品信息合并模式：" + methon);
}

// Works on one bracketed string. With 可能 from the first level, 很可能 from the third and the rest
// missing, "(可能(nan(很可能(nan(nan)" shrinks to "(可能(很可能)", and the text between the last "(" and the
// last ")" is 很可能.
Cell causalitySummary(const std::vector<Cell>& levels) {
  std::string built;
  for (const Cell& level : levels) built += "(" + table::textForm(level);
  built += ")";
  built = text::replaceAll(built, "(nan", "");
  built = text::replaceAll(built, "nan)", "");
  built = text::replaceAll(built, "nan", "");
  const std::size_t close = built.rfind(')');
  // Five missing levels leave just ")", so the bracket sits at position 0 and the result is a
  // missing cell.
  if (close == std::string::npos || close == 0) return Cell();
  const std::size_t open = built.rfind('(', close - 1);
  if (open == std::string::npos) return Cell();
  return Cell::text(built.substr(open + 1, close - open - 1));
}

// With 500, mg, 1 and 3 the result is "500mg 1日3次".
std::string dosageText(const Cell& dose, const Cell& unit, const Cell& days, const Cell& times) {
  return table::textForm(dose) + table::textForm(unit) + " " + table::textForm(days) + "日" + table::textForm(times) +
         "次";
}

Table PSUR_yaopin(const Table& data, PipelineContext& context) {
  print(context, "程序正在启动...");
  print(context, "正在载入，请稍候...");
  // Both columns together select the product-evaluation trail, and only that route builds the
  // causality summary.
  const bool productEvaluation = data.has("不良反应-术语") && data.has("不良反应-code");
  if (data.has(kPreparedMarker)) {
    print(context, "●检测到导入的数据前期已清洗过，不再执行数据清洗。");
    return data;
  }

  print(context, "●正在执行基础清洗...");
  Table t;
  if (!productEvaluation) {
    t = CLEAN_replay_operations(data, standardTable(context.biaozhun, "药品清洗"), context.console);
  } else {
    t = CLEAN_replay_operations(data, standardTable(context.biaozhun, "药品清洗品种评价"), context.console);
    // addCausality assigns its column as its last act, so a failure leaves `t` without the
    // summary; the fill below therefore checks that the column exists.
    try {
      addCausality(t);
    } catch (const std::exception&) {
      print(context, "关联性评价整合失败。");
    }
    // Only the summary's empty cells become 0; dates, units and texts keep their empty cells.
    if (t.has(kCausality)) t.assign(kCausality, fillMissing(t.column(kCausality), Cell::integer(0)));
  }

  print(context, "●正在执行添加药品额外信息...");
  // The merge returns a new table, so `t` keeps its previous content when this step fails.
  try {
    t = PSUR_DRUG_merge_dfs(t, standardTable(context.biaozhun, "药品信息库"), "精简");
  } catch (const std::exception&) {
    print(context, "药品信息添加失败，原因可能是药品信息库没有正确配置。");
  }
  print(context, std::to_string(t.rowCount()));

  print(context, "●正在执行扩行...");
  // Both the ASCII and the full-width semicolon separate names: "A；B;C" is first cut into "A；B"
  // and "C", then into three rows.
  t = splitTwice(t, kReactions, ";", "；");

  print(context, "●正在执行PT规整...");
  const Table& normalisation = standardTable(context.biaozhun, "药品不良反应名称规整-AI");
  t = SMALL_merge_dataframes(t, kReactions, normalisation.select({"不良反应名称AI", kNormalisedPt}), "不良反应名称AI",
                             &context.console);
  print(context, std::to_string(t.rowCount()));
  t = t.drop({"不良反应名称AI"});
  {
    // A name the normalisation table does not cover keeps its own wording, so no reaction is lost
    // when the original column is dropped below.
    const Column& normalised = t.column(kNormalisedPt);
    const Column& own = t.column(kReactions);
    std::vector<Cell> cells;
    cells.reserve(t.rowCount());
    for (std::size_t row = 0; row < t.rowCount(); ++row)
      cells.push_back(normalised.isNa(row) ? own.at(row) : normalised.at(row));
    t.assign(kNormalisedPt, Column::fromCells(cells));
  }
  t = t.drop({kReactions});

  print(context, "●再次执行扩行...");
  // A normalised value can itself list several names, so the rows are split again before the SOC
  // lookup.
  t = splitTwice(t, kNormalisedPt, "；", ";");

  print(context, "●正在执行SOC初步映射...");
  {
    const Column& primary = normalisation.column("主SOC");
    // Only rows whose 主SOC is exactly "Y" take part; a missing flag counts as no.
    std::vector<uint8_t> keep(normalisation.rowCount());
    for (std::size_t row = 0; row < keep.size(); ++row) {
      const auto flag = textOf(primary, row);
      keep[row] = flag && *flag == "Y";
    }
    Table initial = normalisation.filter(keep).select({kNormalisedPt, "code", "PT", "HLT", "HLGT", "SOC"});
    // The first flagged row of each name wins, which keeps the join from adding report rows.
    initial = table::dropDuplicates(initial, {kNormalisedPt});
    t = table::merge(t, initial, {kNormalisedPt}, JoinKind::Left);
    const Column code = t.column("code");
    // The text form turns a missing code into the text "nan", so after this step the column has no
    // missing cells.
    t.assign("code", makeTextColumn(t.rowCount(), [&](std::size_t row) -> std::optional<std::string> {
               return table::textForm(code.at(row));
             }));
    // The normalised names take over the column name dropped earlier, because the MedDRA mapping
    // and the mark step below look reactions up under it.
    t = t.rename({{kNormalisedPt, kReactions}});
  }

  print(context, "●正在执行SOC进一步映射...");
  try {
    t = furtherSocMapping(t, context);
    print(context, "●正在执行SOC进一步映射成功。");
  } catch (const std::exception&) {
    print(context, "●正在执行SOC进一步映射失败...");
  }

  print(context, "●正在执行用量单位规整...");
  // Unlike the mapping above, this step edits `t` in place, so sub-steps finished before a failure
  // remain in the table.
  try {
    normaliseDoses(t);
  } catch (const std::exception&) {
    print(context, "●未成功对用法用量进行规整。");
  }

  print(context, "●正在执行重点关注标注...");
  // A copy, since resetting the row labels must not alter the shared standard table.
  Table trail = standardTable(context.biaozhun, "药品清洗-扩行后");
  trail.resetRowLabels();
  t = CLEAN_replay_operations(t, trail, context.console);

  t.assign("疑似新的ADR", makeTextColumn(t.rowCount(), [](std::size_t) { return std::string("未载入说明书"); }));
  t.assign("SOC", fillMissing(t.column("SOC"), Cell::text(kUnmapped)));
  {
    const Column& special = t.column("重点关注");
    const Column& reactions = t.column(kReactions);
    // A 重点关注ADR column that is already there supplies the value for unmarked rows; otherwise they
    // get a missing cell.
    const std::optional<std::size_t> existing = t.find("重点关注ADR");
    std::vector<Cell> cells;
    cells.reserve(t.rowCount());
    for (std::size_t row = 0; row < t.rowCount(); ++row) {
      const auto mark = textOf(special, row);
      if (mark && *mark == "重点关注") {
        cells.push_back(reactions.at(row));
      } else {
        cells.push_back(existing ? t.column(*existing).at(row) : Cell());
      }
    }
    t.assign("重点关注ADR", Column::fromCells(cells));
  }
  // Written last, so only a table that went through the whole chain carries the marker that makes
  // the next run return it untouched.
  t.assign(kPreparedMarker, makeTextColumn(t.rowCount(), [](std::size_t) { return std::string("是"); }));
  print(context, "●数据清洗完成。");
  return t;
}

}  // namespace veltora::workbench::psur
