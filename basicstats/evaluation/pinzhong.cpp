/*
 * Turns one column of a report table into a count table with percentage shares, paired with the
 * rows it was counted from. STAT_pinzhong picks a path by `whx`: modes -1, 1, 4 and 5 count
 * distinct report codes per value, 4 and 5 after deriving the column to group by, while modes 0, 2
 * and 3 go through countPieces, which cuts texts into pieces and counts rows. Modes 2 and 3 then
 * join the pieces to the MedDRA terms by code, so both sides are put through codeText first. Each
 * finished table gets its drill-down tag from finish.
 */
#include "basicstats/evaluation/pinzhong.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "basicstats/keywords/keyword_library.h"
#include "basicstats/keywords/topics.h"
#include "core/io/own_files.h"
#include "core/platform/error.h"
#include "core/platform/thread_pool.h"
#include "core/table/aggregate.h"
#include "core/table/ops.h"

namespace veltora::basicstats {

using table::Agg;
using table::AggSpec;
using table::Cell;
using table::Column;
using table::Table;

namespace {

std::string tagOf(const char* prefix, const std::string& column) { return std::string(prefix) + "['" + column + "']"; }

// Percentages of the column's own total, each rounded by itself: counts 1 and 2 give 33.33 and
// 66.67, but 1, 1 and 1 give 33.33 three times, 99.99 in all. A missing count, or a total of 0,
// leaves NaN.
Column shares(const Column& counts) {
  double sum = 0;
  for (size_t row = 0; row < counts.size(); ++row)
    if (!counts.isNa(row)) sum += counts.at(row).asFloat();
  std::vector<double> out(counts.size(), std::nan(""));
  for (size_t row = 0; row < counts.size(); ++row)
    if (!counts.isNa(row) && sum != 0) out[row] = table::roundHalfEven(counts.at(row).asFloat() * 100 / sum, 2);
  return Column::float64s(std::move(out));
}

// Distinct non-missing report codes per key value; missing keys form no group.
Table countByReport(const Table& source, const std::string& key) {
  Table counted = table::groupBy(source, {key}, {AggSpec("报告编码", Agg::NUnique, "计数")});
  return counted;
}

Table finish(Table composition, const std::string& tag) {
  composition.resetRowLabels();
  composition.assign("报表类型", Column::texts(std::vector<std::string>(composition.rowCount(), tag)));
  return composition;
}

// Term counting: the counted column of `data` rewritten in place (missing → 未填写; mode 0 also
// removes "*" from texts, the code modes turn it into text), and the pieces counted.
Table countPieces(Table& data, const std::string& column, bool codes) {
  const Column& cells = data.column(column);
  // The distinct rewritten texts in order of first appearance and the rows holding each.
  std::vector<std::string> distinct;
  std::vector<int64_t> rowsOf;
  const auto rewrite = [&](const Cell& cell) {
    // Missing is tested first because the branches below read the cell's value. The placeholder is
    // then cut and counted like any other text.
    if (cell.isMissing()) return std::string("未填写");
    if (codes) return codeText(cell);
    if (!cell.isText()) return table::textForm(cell);
    std::string text = cell.asText();
    text.erase(std::remove(text.begin(), text.end(), '*'), text.end());
    return text;
  };
  if (cells.type() == table::ColumnType::Text) {
    // Each dictionary entry (and the missing cell) is rewritten once; the rewritten column keeps
    // one code per row.
    const auto rowCodes = cells.codes();
    // One slot past the dictionary stands for the missing cell, hence the arrays of missingSlot +
    // 1.
    const size_t missingSlot = cells.dictionary().size();
    constexpr uint32_t kUnseen = UINT32_MAX;
    std::vector<uint32_t> keyOf(missingSlot + 1, kUnseen), newCode(missingSlot + 1);
    table::TextColumnBuilder builder;
    builder.reserve(rowCodes.size());
    for (size_t row = 0; row < rowCodes.size(); ++row) {
      const size_t slot = rowCodes[row] == Column::kMissingCode ? missingSlot : rowCodes[row];
      if (keyOf[slot] == kUnseen) {
        keyOf[slot] = static_cast<uint32_t>(distinct.size());
        // Entries are told apart by dictionary slot, not by rewritten text, so "皮疹" and "皮疹*" can
        // put the same text here twice in mode 0. Their counts still meet, because equal pieces
        // share one itemIndex entry below.
        distinct.push_back(rewrite(cells.at(row)));
        rowsOf.push_back(0);
        newCode[slot] = builder.code(distinct.back());
      }
      ++rowsOf[keyOf[slot]];
      builder.appendCode(newCode[slot]);
    }
    // `cells` refers to the column being replaced, so this must follow the last read of it; the
    // same holds in the other branch.
    data.assign(column, builder.finish());
  } else {
    std::vector<Cell> rewritten(cells.size());
    std::unordered_map<std::string, size_t> keyOf;
    for (size_t row = 0; row < cells.size(); ++row) {
      const Cell cell = cells.at(row);
      std::string text = rewrite(cell);
      // In mode 0 a number or date keeps its type in the column while its text form is what gets
      // counted. The text is copied here, before the try_emplace below may move it away.
      rewritten[row] = cell.isMissing() || codes || cell.isText() ? Cell::text(text) : cell;
      auto [at, added] = keyOf.try_emplace(std::move(text), distinct.size());
      if (added) {
        distinct.push_back(at->first);
        rowsOf.push_back(0);
      }
      ++rowsOf[at->second];
    }
    data.assign(column, Column::fromCells(rewritten));
  }
  const bool drugMarks = data.has("报告类型-新的");
  // Each distinct text is cut once (in parallel); its pieces count once per row that holds it, in
  // order of their first row.
  std::vector<std::vector<std::string>> piecesOf(distinct.size());
  // Each key writes only its own piecesOf slot and `distinct` is only read, so the tasks need no
  // lock. The merge below runs on one thread in key order, which keeps the result independent of
  // scheduling.
  platform::parallelFor(distinct.size(), 512, [&](size_t begin, size_t end) {
    for (size_t key = begin; key < end; ++key) faultItems(distinct[key], drugMarks, piecesOf[key]);
  });
  std::unordered_map<std::string, size_t> itemIndex;
  std::vector<std::string> order;
  std::vector<int64_t> counts;
  for (size_t key = 0; key < distinct.size(); ++key)
    for (std::string& item : piecesOf[key]) {
      auto [at, added] = itemIndex.try_emplace(item, order.size());
      if (added) {
        order.push_back(std::move(item));
        counts.push_back(0);
      }
      // A text held by 3 rows adds 3 to each piece cut from it. These are row counts, so a report
      // with several rows can count more than once.
      counts[at->second] += rowsOf[key];
    }
  std::vector<size_t> ranked(order.size());
  for (size_t index = 0; index < ranked.size(); ++index) ranked[index] = index;
  // The stable sort keeps equally frequent pieces in first-seen order.
  std::stable_sort(ranked.begin(), ranked.end(), [&](size_t a, size_t b) { return counts[a] > counts[b]; });
  std::vector<std::string> names;
  std::vector<int64_t> numbers;
  for (size_t index : ranked) {
    names.push_back(std::move(order[index]));
    numbers.push_back(counts[index]);
  }
  Table out(names.size());
  out.append("index", Column::texts(names));
  out.append("计数", Column::int64s(std::move(numbers)));
  return out;
}

}  // namespace

std::string codeText(const Cell& cell) {
  if (cell.kind() == Cell::Kind::Float) {
    const double value = cell.asFloat();
    // The cast needs a finite value within int64 range, and below 1e15 a double holds whole
    // numbers exactly. 10012345.0 becomes "10012345", while 1.5 falls through to textForm.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
      return std::to_string(static_cast<int64_t>(value));
  }
  return table::textForm(cell);
}

Composition STAT_pinzhong(const Table& data, const std::string& methon, int whx, const std::filesystem::path& peizhidir,
                          std::ostream* console) {
  Composition result;
  if (whx == -1 || whx == 1) {
    // Called only for its check: a missing column ends the run before any copying.
    data.column(methon);
    // Mode -1 leaves one row per report, so a report counts under one value only. Mode 1 keeps all
    // rows, and a report listing two products counts once under each, which makes the total behind
    // the shares larger than the number of reports.
    Table source = whx == -1 ? table::dropDuplicates(data, {"报告编码"}) : data;
    source.resetRowLabels();
    Table counted = countByReport(source, methon);
    if (whx == 1) counted = table::sortBy(counted, {{"计数", false}});
    counted.append("构成比(%)", shares(counted.column("计数")));
    if (whx == -1) {
      std::vector<std::string> keys;
      for (size_t row = 0; row < counted.rowCount(); ++row) keys.push_back(counted.column(methon).text(row));
      counted.assign(methon, Column::texts(keys));
    }
    result.table = finish(std::move(counted), tagOf("dfx_deepview_", methon));
    result.source = std::move(source);
    return result;
  }
  if (whx == 4) {
    Table source = data;
    const Column& outcome = source.column("不良反应结果");
    std::vector<Cell> classes(source.rowCount());
    for (size_t row = 0; row < classes.size(); ++row) {
      const Cell cell = outcome.at(row);
      if (!cell.isText()) continue;
      // There is no break, so the last word found wins. "未好转" also contains "好转" and is first
      // classed as that, then corrected by the final word; moving "未好转" ahead of "好转" would break
      // this. A cell with none of the words stays missing and joins no group.
      for (const char* word : {"好转", "痊愈", "无进展", "死亡", "不详", "未好转"})
        if (cell.asText().find(word) != std::string::npos) classes[row] = Cell::text(word);
    }
    source.assign("不良反应结果2", Column::fromCells(classes));
    Table counted = table::sortBy(countByReport(source, "不良反应结果2"), {{"计数", false}});
    counted.append("构成比(%)", shares(counted.column("计数")));
    result.table = finish(std::move(counted), tagOf("dfx_deepview_", "不良反应结果2"));
    result.source = std::move(source);
    return result;
  }
  if (whx == 5) {
    Table source = data;
    // The order matters: the last level that is filled in supplies the final causality.
    const std::vector<std::string> levels = {"评价状态", "县评价", "市评价", "省评价", "国家评价"};
    std::vector<const Column*> columns;
    for (const std::string& level : levels) columns.push_back(&source.column(level));
    std::vector<std::string> summary(source.rowCount());
    std::vector<Cell> final(source.rowCount());
    for (size_t row = 0; row < summary.size(); ++row) {
      std::string text;
      for (const Column* column : columns) text += "(" + column->text(row);
      text += ")";
      // "(nan" must go first, so that a missing level takes its bracket with it.
      // "(很可能(可能(nan(nan(nan)" becomes "(很可能(可能)", whose final value is "可能". With all five
      // missing only ")" remains, no "(" is found, and the final cell stays missing.
      for (const char* gone : {"(nan", "nan)", "nan"})
        for (size_t at = text.find(gone); at != std::string::npos; at = text.find(gone, at)) text.erase(at, std::string(gone).size());
      summary[row] = text;
      // The text between the last "(" that has a ")" after it and the last ")".
      const size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      const size_t open = text.rfind('(', close);
      if (open == std::string::npos) continue;
      final[row] = Cell::text(text.substr(open + 1, close - open - 1));
    }
    source.assign("关联性评价汇总", Column::texts(summary));
    source.assign("最终的关联性评价", Column::fromCells(final));
    Table counted = table::sortBy(countByReport(source, "最终的关联性评价"), {{"计数", false}});
    counted.append("构成比(%)", shares(counted.column("计数")));
    result.table = finish(std::move(counted), tagOf("dfx_deepview_", "最终的关联性评价"));
    result.source = std::move(source);
    return result;
  }
  if (whx != 0 && whx != 2 && whx != 3) return result;

  Table filled = data;
  Table pieces = countPieces(filled, methon, whx != 0);
  if (whx == 0) {
    // The base is the sum of all piece counts, not the number of rows or reports.
    pieces.append("构成比(%)", shares(pieces.column("计数")));
    result.table = finish(std::move(pieces), tagOf("dfx_deepvie2_", methon));
    result.source = std::move(filled);
    return result;
  }
  if (console) *console << "正在统计，请稍后..." << std::endl;
  const io::OwnFile file{peizhidir, kMeddraWorkbook};
  Table simple, custom;
  // A failed read becomes a notice for the caller, and the result goes back with no table. Only
  // the two sheet reads are covered; a missing column further down still throws.
  try {
    simple = io::OwnFiles::sheet(file, std::string("simple"));
  } catch (const std::exception&) {
    result.notices.emplace_back("错误信息", "标准术语集无法加载。");
    return result;
  }
  try {
    custom = io::OwnFiles::sheet(file, std::string("my"));
  } catch (const std::exception&) {
    result.notices.emplace_back("错误信息", "自定义术语集无法加载。");
    return result;
  }
  // Custom terms stand ahead of the standard ones, and that order is what dropDuplicates sees when
  // a code is in both lists.
  Table terms = table::concat({custom, simple}, true);
  {
    // Codes are made text before duplicates are dropped, so a code stored as a number in one sheet
    // and as text in the other counts as one. A single row per code also keeps the left join from
    // repeating a piece and inflating its SOC sum.
    std::vector<std::string> codes;
    const Column& code = terms.column("code");
    for (size_t row = 0; row < terms.rowCount(); ++row) codes.push_back(codeText(code.at(row)));
    terms.assign("code", Column::texts(codes));
    terms.column("SOC");
    terms = table::dropDuplicates(terms, {"code"});
  }
  // A code without a term keeps its row, with SOC missing. It counts in the code shares but forms
  // no SOC group, so the SOC shares are taken over matched codes only.
  Table perCode = table::merge(pieces.rename({{"index", "code"}}), terms, {"code"}, table::JoinKind::Left);
  perCode.append("code构成比(%)", shares(perCode.column("计数")));
  Table socs = table::groupBy(perCode, {"SOC"}, {AggSpec("计数", Agg::Sum, "SOC计数")});
  socs = table::sortBy(socs, {{"SOC计数", false}});
  socs.append("soc构成比(%)", shares(socs.column("SOC计数")));
  {
    std::vector<int64_t> whole;
    for (size_t row = 0; row < socs.rowCount(); ++row) whole.push_back(static_cast<int64_t>(socs.at(row, "SOC计数").asFloat()));
    socs.assign("SOC计数", Column::int64s(std::move(whole)));
  }
  // Each code row now also carries the total and share of its SOC.
  perCode = table::merge(perCode, socs, {"SOC"}, table::JoinKind::Left);
  if (whx == 2) {
    result.table = finish(std::move(perCode), tagOf("dfx_deepvie2_", methon));
    result.source = std::move(filled);
    return result;
  }
  // The SOC of a code row holds the SOC row's text (found literally).
  std::vector<std::string> names(socs.rowCount());
  // These references point into perCode, which may be moved into the result only after the loop.
  const Column& codeSoc = perCode.column("SOC");
  const Column& pt = perCode.column("PT");
  for (size_t soc = 0; soc < socs.rowCount(); ++soc) {
    const std::string wanted = socs.column("SOC").text(soc);
    for (size_t row = 0; row < perCode.rowCount(); ++row) {
      if (codeSoc.isMissing(row) || codeSoc.text(row).find(wanted) == std::string::npos) continue;
      // Every entry ends with "、", the last one too, as in "皮疹(3)、瘙痒(1)、".
      names[soc] += pt.text(row) + "(" + std::to_string(perCode.at(row, "计数").asInt()) + ")、";
    }
  }
  socs.append("具体名称", Column::texts(names));
  result.table = finish(std::move(socs), tagOf("dfx_deepvie2_", "SOC"));
  result.source = std::move(perCode);
  return result;
}

}  // namespace veltora::basicstats
