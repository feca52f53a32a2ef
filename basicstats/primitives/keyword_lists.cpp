/*
 * Turns keyword texts and references to keyword lists into ordered item lists. The parsers take
 * the cell's text form, cut it at their separators and then drop or regroup repeats, except for
 * the pattern-based parser, which returns the pieces as they are. A reference first collects its
 * cells from a workbook or a table column, joins them into one text and cuts that again, so it
 * ends on the same path as a plain text.
 */
#include "basicstats/primitives/keyword_lists.h"

#include <string_view>
#include <unordered_map>

#include "core/io/import.h"
#include "core/platform/error.h"
#include "core/platform/paths.h"
#include "core/text/excerpt.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"

namespace veltora::basicstats {

namespace fs = std::filesystem;

namespace {

// Cuts `text` at every occurrence of any of `separators` (each one character).
ItemList splitAtAny(std::string_view text, std::initializer_list<std::string_view> separators) {
  ItemList items;
  std::size_t start = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    bool cut = false;
    for (std::string_view separator : separators) {
      if (text.substr(offset, separator.size()) == separator) {
        items.emplace_back(text.substr(start, offset - start));
        offset += separator.size();
        start = offset;
        cut = true;
        break;
      }
    }
    // Moves on by a whole character, so separators are compared only where a character starts and
    // never in the middle of a multi-byte one.
    if (!cut) text::decodeUtf8(text, offset);
  }
  // The rest after the last cut is added even when it is empty: "a,,b," cut at "," gives "a", "",
  // "b" and "", and an empty text gives one empty item.
  items.emplace_back(text.substr(start));
  return items;
}

std::string removeAll(std::string text, std::string_view part) { return text::replaceAll(text, part, ""); }

// A list reference's workbook: a bare file name inside the configuration folder, never a path.
fs::path keywordWorkbook(const KeywordListContext& context, const std::string& name) {
  const std::string file = name + ".xls";
  const bool bare = !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
                    name.find(':') == std::string::npos && name != "." && name != "..";
  // The name is checked before it is joined to the folder, since a separator, a drive or ".."
  // could lead out of it.
  if (!bare) throw Error("读取关键字清单失败：" + file + " 不是配置文件夹中的文件名");
  const fs::path path = context.peizhidir / platform::pathFromUtf8(file);
  // With an error code the check does not throw: a lookup that fails is reported as a file not
  // found, like a missing one.
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    throw Error("读取关键字清单失败：没有找到文件 " + platform::pathToUtf8(path));
  }
  return path;
}

}  // namespace

ItemList deduplicated(const ItemList& items) {
  ItemList out;
  // The keys are views into the strings of `items`, which must stay unchanged while the map is in
  // use.
  std::unordered_map<std::string_view, bool> seen;
  for (const std::string& item : items)
    if (seen.emplace(item, true).second) out.push_back(item);
  return out;
}

ItemList regrouped(const ItemList& items) {
  std::unordered_map<std::string_view, std::size_t> group;
  std::vector<ItemList> groups;
  for (const std::string& item : items) {
    // A new item gets the index of the group about to be added, a repeat finds its old one: a, b,
    // a, c, b is collected as {a, a}, {b, b}, {c} and comes out in that order.
    const auto [it, fresh] = group.emplace(item, groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(item);
  }
  ItemList out;
  out.reserve(items.size());
  for (ItemList& members : groups)
    for (std::string& member : members) out.push_back(std::move(member));
  return out;
}

ItemList TOOLS_get_list(const table::Cell& ori_list) {
  return deduplicated(splitAtAny(table::textForm(ori_list), {"|"}));
}

std::optional<ItemList> TOOLS_get_list_r0(const table::Cell& ori_list, const table::Table* search_result,
                                          const KeywordListContext& context, std::optional<double> methon) {
  const std::string text = table::textForm(ori_list);
  if (text.find("use(") == std::string::npos) {
    ItemList items = splitAtAny(text, {"┋", "、", "，", ","});
    // Without a mode a plain text keeps its repeats, whereas a reference without a mode keeps one
    // of each (see the end of this method).
    return methon && *methon == 1000 ? deduplicated(items) : regrouped(items);
  }

  const std::size_t open = text.find('(');
  const std::size_t close = text.find(')', open + 1);
  if (close == std::string::npos) throw Error("关键字引用格式错误：" + text::boundedExcerpt(text) + " 缺少右括号");
  // For "use(abc).list" the brackets stand at 3 and 7, so three characters from position 4 are
  // taken: "abc".
  const std::string name = text.substr(open + 1, close - open - 1);

  ItemList cells;
  if (text.find(").list") != std::string::npos) {
    const fs::path workbook = keywordWorkbook(context, name);
    table::Table sheet;
    try {
      // A list the user keeps: read as a table of theirs, so that an empty one is said to be empty.
      sheet = io::TableImport::table(workbook, name);
    } catch (const Error&) {
      if (context.notify) {
        context.notify("提示信息", "创建单元格支持多个甚至表单（文件）传入的方法，返回一个经过整理的清单出错，任务终止。");
      }
      return std::nullopt;
    }
    // Read outside the try block: a sheet without this column throws to the caller instead of
    // showing the box.
    const table::Column& keywords = sheet.column("检索关键字");
    for (size_t row = 0; row < keywords.size(); ++row) cells.push_back(keywords.text(row));
  }
  // Not an alternative to the list branch: a text with both marks gets the column's cells followed
  // by those of the workbook.
  if (text.find(").file") != std::string::npos) {
    if (!search_result) throw Error("关键字引用 " + text + " 需要一个表格");
    const table::Column& column = search_result->column(name);
    ItemList fromColumn;
    for (size_t row = 0; row < column.size(); ++row) fromColumn.push_back(column.text(row));
    cells.insert(cells.begin(), fromColumn.begin(), fromColumn.end());
  }
  if (search_result && search_result->has("报告类型-新的")) {
    for (std::string& cell : cells) cell = removeAll(removeAll(std::move(cell), "（严重）"), "（一般）");
  }
  // Joining and cutting again splits cells that hold several keywords: "a;b" and "c" become
  // "a;b,c" and then a, b, c. When no cells were collected the result is one empty item, not an
  // empty list.
  std::string joined;
  for (size_t i = 0; i < cells.size(); ++i) joined += (i ? "," : "") + cells[i];
  ItemList items = splitAtAny(joined, {"┋", ";", "；", "、", "，", ","});
  return methon ? regrouped(items) : deduplicated(items);
}

ItemList TOOLS_get_list_m(const table::Cell& ori_list, const std::string& methon) {
  const std::string text = table::textForm(ori_list);
  // Any other `methon` is a regular expression, so characters such as "|" or "." have their
  // pattern meaning there.
  if (methon.empty()) return splitAtAny(text, {"/", ",", "，", ";", "；", "┋", "、"});
  return text::Regex::cached(methon).split(text);
}

}  // namespace veltora::basicstats
