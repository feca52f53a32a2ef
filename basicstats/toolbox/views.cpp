/*
 * Derives tables, text and a web page from report tables without using any widget; inputs are read
 * only and results are new objects. The keyword search and the class details both rest on the
 * shared search text, which joins several columns of a row into one string. The web view writes
 * the table to a workbook, reads it back and renders what it read. Failures leave as exceptions
 * for the caller to show.
 */
#include "basicstats/toolbox/views.h"

#include <algorithm>
#include <set>

#include "basicstats/primitives/keyword_lists.h"
#include "basicstats/primitives/search_text.h"
#include "basicstats/toolbox/deep_view.h"
#include "basicstats/viewer/drill_down.h"
#include "core/io/own_files.h"
#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/thread_pool.h"
#include "core/table/ops.h"
#include "core/text/regex.h"

namespace veltora::basicstats {

using table::Cell;
using table::Column;
using table::Table;

// `lst2` is the pattern and `lst1` the list of columns. The two branches must build the same
// subject for a row: the text branch does it itself, the other takes it from searchText, so a
// change to one belongs in the other as well.
Table plok(const std::string& lst2, const std::string& lst1, const Table& data) {
  const ItemList columns = TOOLS_get_list(Cell::text(lst1));
  for (const std::string& name : columns)
    if (name.empty()) throw Error("高级查找失败：列名为空");
  std::vector<const Column*> sources;
  for (const std::string& name : columns) sources.push_back(&data.column(name));
  const text::Regex pattern(lst2);
  // The parallel pieces draw on this one budget, sized by the number of rows.
  const text::RegexBudget budget(text::RegexBudget::forTexts(data.rowCount()));
  // Every row is searched as "######" + its search text (a missing text as the prefix alone), so a
  // pattern anchored at the start never finds the row's own text first.
  constexpr std::string_view kPrefix = "######";
  // Bytes and not vector<bool>, which packs neighbouring rows into one word that parallel pieces
  // could not write independently.
  std::vector<uint8_t> keep(data.rowCount());
  // all_of is true for an empty list, so the first test is what sends a search without columns to
  // the general branch.
  const bool allText = !sources.empty() && std::all_of(sources.begin(), sources.end(), [](const Column* column) {
    return column->type() == table::ColumnType::Text;
  });
  if (allText) {
    // Text cells: each row's search text (the cells joined by line feeds, a missing cell adding
    // nothing) is put together and matched in parallel pieces.
    platform::parallelFor(keep.size(), 4096, [&](size_t begin, size_t end) {
      std::string subject;
      for (size_t row = begin; row < end; ++row) {
        subject.assign(kPrefix);
        bool any = false;
        for (size_t index = 0; index < sources.size(); ++index) {
          // The line feed is added even before a missing cell, so positions are kept: "破裂",
          // missing, "渗漏" give "######破裂\n\n渗漏".
          if (index > 0) subject += '\n';
          if (sources[index]->isMissing(row)) continue;
          any = true;
          subject += sources[index]->textAt(row);
        }
        // With no cell present only line feeds were added, two for three columns. Cutting them off
        // makes the row count as a missing text.
        if (!any) subject.resize(kPrefix.size());
        keep[row] = pattern.contains(subject, &budget) ? 1 : 0;
      }
    });
    return data.filter(keep);
  }
  // Other columns go through the shared search texts; each distinct text in use is matched once.
  const Column texts = searchText(data, columns);
  const auto codes = texts.codes();
  const auto& dictionary = texts.dictionary();
  // An entry has three states: 2 for a text no row uses, 0 for one in use, and 1 once it has
  // matched. Unused dictionary texts are never matched and cost no budget.
  constexpr uint8_t kUnused = 2;
  std::vector<uint8_t> byCode(dictionary.size(), kUnused);
  bool anyMissing = false;
  for (const uint32_t code : codes) {
    // The missing code is a marker, not a dictionary position, so it must not index byCode.
    if (code == Column::kMissingCode) anyMissing = true;
    else byCode[code] = 0;
  }
  std::vector<uint32_t> used;
  for (uint32_t code = 0; code < byCode.size(); ++code)
    if (byCode[code] == 0) used.push_back(code);
  // `used` holds a code once, so no two pieces write the same entry.
  platform::parallelFor(used.size(), 256, [&](size_t begin, size_t end) {
    std::string subject;
    for (size_t index = begin; index < end; ++index) {
      subject.assign(kPrefix);
      subject += dictionary.at(used[index]);
      byCode[used[index]] = pattern.contains(subject, &budget) ? 1 : 0;
    }
  });
  // Missing rows share one answer, found on the prefix alone: a pattern such as "^#" keeps them,
  // "破裂" does not.
  const uint8_t missingMatches = anyMissing && pattern.contains(kPrefix) ? 1 : 0;
  for (size_t row = 0; row < keep.size(); ++row)
    keep[row] = codes[row] == Column::kMissingCode ? missingMatches : byCode[codes[row]];
  return data.filter(keep);
}

// Builds the compact report table: a fixed choice of columns in a fixed order, two of them joined
// from several input columns.
Table TOOLS_lumoread2(const Table& input) {
  const auto joined = [&](const std::vector<std::string>& names) {
    std::vector<const Column*> columns;
    for (const std::string& name : names) columns.push_back(&input.column(name));
    std::vector<std::string> out(input.rowCount());
    // Separators are kept for empty parts, so a part's position still tells its column: "a", ""
    // and "c" become "a●●c".
    for (size_t row = 0; row < out.size(); ++row)
      for (size_t index = 0; index < columns.size(); ++index) out[row] += (index ? "●" : "") + columns[index]->text(row);
    return Column::texts(out);
  };
  const Column institution = joined({"使用过程", "事件原因分析", "事件原因分析描述", "初步处置情况"});
  const Column holder = joined({"关联性评价", "调查情况", "事件原因分析", "具体控制措施", "未采取控制措施原因"});
  // This list sets the order of the output. 上报机构描述 and 持有人处理描述 are not read from the input but
  // stand for the joined columns above.
  const std::vector<std::string> order = {"报告编码", "事件发生日期", "报告日期", "单位名称", "产品名称", "注册证编号/曾用注册证编号",
                                          "产品批号", "型号", "规格", "上市许可持有人名称", "管理类别", "伤害", "伤害表现",
                                          "器械故障表现", "上报机构描述", "持有人处理描述", "经营企业使用单位报告状态", "监测机构",
                                          "产品类别", "医疗机构类别", "年龄", "年龄类型", "性别"};
  Table out(input.rowCount());
  for (const std::string& name : order) {
    if (name == "上报机构描述") out.append(name, institution);
    else if (name == "持有人处理描述") out.append(name, holder);
    else out.append(name == "报告编码" ? "规整编码" : name, input.column(name));
  }
  // Set before the sort, so that the labels belong to the table whose rows are being reordered.
  if (input.hasRowLabels()) out.setRowLabels(input.rowLabels());
  return table::sortBy(out, {{"事件发生日期", false}});
}

// Returns the counts first and then the reports they were counted from, so the caller can open one
// over the other.
std::pair<Table, Table> classDetails(const Table& source, const std::string& dataMode, const std::string& keywordMark,
                                     const std::string& exclusion) {
  Table rows = psurReports(source, dataMode, keywordMark, exclusion);
  rows.resetRowLabels();
  // Device data is searched in five columns, other kinds of data in 器械故障表现 alone.
  const std::vector<std::string> searched =
      dataMode == "器械" ? std::vector<std::string>{"器械故障表现", "伤害表现", "使用过程", "事件原因分析描述", "初步处置情况"}
                         : std::vector<std::string>{"器械故障表现"};
  // The count reads this column, so it has to be added first. It also remains in the returned
  // reports.
  rows.assign("关键字查找列", searchText(rows, searched));
  Table counts = table::sortBy(TOOLS_count_elements(rows, Cell::text(keywordMark), "关键字查找列"), {{"计数", false}});
  // Reset after the sort, so the labels follow the sorted order.
  counts.resetRowLabels();
  return {std::move(counts), std::move(rows)};
}

// Uses the first two columns as key and value and ignores further ones: "a" and "1" become "a:1"
// and a blank line. A table without rows gives an empty text.
std::string dictionaryText(const Table& str_helper) {
  if (str_helper.columnCount() < 2) throw Error("查看数据失败：表格少于两列");
  std::string out;
  for (size_t row = 0; row < str_helper.rowCount(); ++row)
    out += str_helper.column(0).text(row) + ":" + str_helper.column(1).text(row) + "\n\n";
  return out;
}

namespace {

// One pass over the input, so the "&" of an entity just written is not escaped again; calling it
// twice on a text would do that. Going by bytes suits UTF-8, whose multi-byte characters contain
// no ASCII bytes.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// Column names and cell texts pass through escaped(), so a "<" in the data is shown and does not
// open a tag. In the page's filter, values chosen within one column are alternatives, different
// columns must all agree, and a column without a choice does not restrict.
std::string webPage(const Table& page) {
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>数据查看</title>\n<style>"
      "body{font-family:sans-serif;font-size:13px}.box{display:flex;flex-wrap:wrap;gap:8px}"
      ".slicer{display:flex;flex-direction:column}select{min-width:120px;height:90px}"
      "table{border-collapse:collapse;margin-top:10px}td,th{border:1px solid #ccc;padding:2px 6px}"
      "</style></head><body>\n<div class=\"box\">\n";
  for (size_t column = 0; column < page.columnCount(); ++column) {
    // The set drops duplicates and sorts as text, so "10" comes before "2" in the list.
    std::set<std::string> values;
    for (size_t row = 0; row < page.rowCount(); ++row) values.insert(page.column(column).text(row));
    // The script pairs the first select with the first cell of a row and so on, so there must be
    // exactly one select per column, in table order.
    html += "<label class=\"slicer\">" + escaped(page.name(column)) + "<select multiple data-column=\"" +
            std::to_string(column) + "\">";
    for (const std::string& value : values) html += "<option>" + escaped(value) + "</option>";
    html += "</select></label>\n";
  }
  html += "</div>\n<table id=\"rows\"><thead><tr>";
  for (size_t column = 0; column < page.columnCount(); ++column) html += "<th>" + escaped(page.name(column)) + "</th>";
  html += "</tr></thead><tbody>\n";
  for (size_t row = 0; row < page.rowCount(); ++row) {
    html += "<tr>";
    for (size_t column = 0; column < page.columnCount(); ++column) html += "<td>" + escaped(page.column(column).text(row)) + "</td>";
    html += "</tr>\n";
  }
  // The slicers filter the rows on the page itself; the script reads only the page's own text.
  html +=
      "</tbody></table>\n<script>\n"
      "const selects=[...document.querySelectorAll('select')];\n"
      "function apply(){const chosen=selects.map(s=>new Set([...s.selectedOptions].map(o=>o.textContent)));\n"
      "for(const tr of document.querySelectorAll('#rows tbody tr')){const cells=tr.children;let show=true;\n"
      "chosen.forEach((set,i)=>{if(set.size&&!set.has(cells[i].textContent))show=false;});tr.style.display=show?'':'none';}}\n"
      "selects.forEach(s=>s.addEventListener('change',apply));\n</script>\n</body></html>\n";
  return html;
}

// The page shows the values as they read back from the workbook, not as they are in memory. File
// names are fixed, so another call with the same folder replaces both files.
std::filesystem::path TOOLS_web_view(const Table& ori_data, const std::filesystem::path& folder, std::ostream& console) {
  Table sheet(ori_data.rowCount());
  // Row labels become a first column with an empty heading, since the sheet would otherwise lose
  // them.
  sheet.append("", ori_data.rowLabels());
  for (size_t position = 0; position < ori_data.columnCount(); ++position) sheet.append(ori_data.name(position), ori_data.column(position));
  const std::filesystem::path workbook = folder / "temp_webview.xls";
  const std::vector<io::NamedTable> sheets = {{"temp_webview", sheet}};
  console << io::warningLines(io::writeWorkbook(workbook, sheets)) << std::flush;
  // Reads the file just written, so the name here must stay the same as in `workbook`.
  const Table page = io::OwnFiles::sheet({folder, "temp_webview.xls"});
  const std::filesystem::path file = folder / "temp_webview.html";
  // Written atomically, so a browser never loads a half-written page.
  platform::writeFileAtomically(file, webPage(page));
  return file;
}

}  // namespace veltora::basicstats
