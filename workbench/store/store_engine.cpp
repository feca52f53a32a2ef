/*
 * Stacks stored tables on top of each other and joins two tables on a key, keeping every main row.
 * The join takes two steps: the plan checks the request, narrows both tables, turns their keys
 * into text and lists the column names they share; the join then builds the result from that plan.
 * Both steps find partners through the same key index, which needs text columns. A plan that
 * carries a refusal must not be joined, because its tables may never have been filled.
 */
#include "workbench/store/store_engine.h"

#include <algorithm>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>

#include "core/platform/error.h"
#include "core/table/ops.h"
#include "core/text/unicode.h"

namespace veltora::workbench {

using table::Column;
using table::Table;

// Stacks the tables in the order given, column by column. With a first table [id, n] and a second
// [code, count], the code cells land under id and the count cells under n. Any difference in width
// is refused before anything is built.
Table concat_dfs_with_same_number_of_columns(const std::vector<Table>& dfs) {
  if (dfs.empty()) throw Error("输入必须是一个包含至少一个DataFrame的非空列表。");
  const std::size_t width = dfs.front().columnCount();
  for (const Table& df : dfs) {
    if (df.columnCount() != width) throw Error("所有DataFrame必须具有相同数量的列。");
  }
  const std::vector<std::string>& names = dfs.front().names();
  // Positional matching: each table's columns go under the first table's names, whatever their own
  // names are. Repeated names in the first table are kept by position too.
  std::size_t rows = 0;
  for (const Table& df : dfs) rows += df.rowCount();
  Table result(rows);
  for (std::size_t c = 0; c < width; ++c) {
    std::vector<Table> parts;
    parts.reserve(dfs.size());
    for (const Table& df : dfs) {
      Table one(df.rowCount());
      // Each part calls its single column "c", so the parts agree on the name whatever the source
      // tables used.
      one.append("c", df.column(c));
      parts.push_back(std::move(one));
    }
    result.append(names[c], table::concat(parts).column(std::size_t{0}));
  }
  // Row labels: each table's own labels, in order.
  std::vector<Table> labelParts;
  for (const Table& df : dfs) {
    Table one(df.rowCount());
    one.append("label", df.rowLabels());
    labelParts.push_back(std::move(one));
  }
  // Labels are stacked in the same table order as the cells, which keeps each label on its row.
  // They are not renumbered: two tables labelled 0, 1 give 0, 1, 0, 1.
  result.setRowLabels(table::concat(labelParts).column(std::size_t{0}));
  return result;
}

// ------------------------------------------------------------------------------------ merge step

namespace {

// The key column as text: each cell's text form; a missing (or None) key stays missing and matches
// nothing.
Column keyText(const Column& column) {
  // Text on both sides lets a number key meet a text key when their text forms are equal, and
  // gives the index the dictionaries it reads.
  if (column.type() == table::ColumnType::Text) return column;  // already its own text form
  table::TextColumnBuilder builder;
  builder.reserve(column.size());
  for (std::size_t row = 0; row < column.size(); ++row) {
    if (column.isNa(row)) {
      builder.appendMissing();
    } else if (column.type() == table::ColumnType::Text) {
      builder.append(column.textAt(row));
    } else {
      builder.append(column.text(row));
    }
  }
  return builder.finish();
}

// For each main row, the append rows with the same key text, found through the two columns' text
// dictionaries: each distinct text is looked up once, not each row.
class KeyMatches {
 public:
  // Groups the append rows by text code with a counting sort. Codes [1, 0, 1] over two texts give
  // offsets [0, 1, 3] and rows [1, 0, 2], so code 1 owns rows 0 and 2. The main column is kept by
  // reference and must outlive this object.
  KeyMatches(const Column& mainKey, const Column& appendKey) : mainKey_(mainKey) {
    const table::TextDictionary& appendDict = appendKey.dictionary();
    const auto codes = appendKey.codes();
    offsets_.assign(appendDict.size() + 1, 0);
    for (uint32_t code : codes) {
      if (code != Column::kMissingCode) ++offsets_[code + 1];
    }
    for (std::size_t i = 1; i < offsets_.size(); ++i) offsets_[i] += offsets_[i - 1];
    rows_.resize(offsets_.back());
    // A copy of the group starts serves as write positions, leaving the offsets intact. Rows are
    // visited in ascending order, so each group keeps the append table's order.
    std::vector<uint32_t> next(offsets_.begin(), offsets_.end() - 1);
    for (std::size_t row = 0; row < codes.size(); ++row) {
      if (codes[row] != Column::kMissingCode) rows_[next[codes[row]]++] = static_cast<uint32_t>(row);
    }
    const table::TextDictionary& mainDict = mainKey.dictionary();
    // UINT32_MAX marks a main text that the append dictionary does not contain.
    mainToAppend_.assign(mainDict.size(), UINT32_MAX);
    if (mainKey.sharedDictionary() == appendKey.sharedDictionary()) {
      // Both columns come from one table: equal codes are equal texts.
      for (uint32_t code = 0; code < mainDict.size(); ++code) mainToAppend_[code] = code;
      return;
    }
    // An open-addressing table of the append texts (hash and code), probed once per main text.
    std::size_t capacity = 16;
    while (capacity < appendDict.size() * 2) capacity *= 2;
    // The capacity is a power of two, so the mask can replace a modulo, and at least twice the
    // number of texts: 20 texts give 64 slots. At least half the slots stay empty, which
    // guarantees that every probe ends.
    std::vector<uint64_t> hashes(capacity);
    std::vector<uint32_t> slots(capacity, UINT32_MAX);
    const std::hash<std::string_view> hasher;
    for (uint32_t code = 0; code < appendDict.size(); ++code) {
      const uint64_t hash = hasher(appendDict.at(code));
      std::size_t slot = hash & (capacity - 1);
      while (slots[slot] != UINT32_MAX) slot = (slot + 1) & (capacity - 1);
      slots[slot] = code;
      hashes[slot] = hash;
    }
    for (uint32_t code = 0; code < mainDict.size(); ++code) {
      const std::string_view text = mainDict.at(code);
      const uint64_t hash = hasher(text);
      for (std::size_t slot = hash & (capacity - 1); slots[slot] != UINT32_MAX; slot = (slot + 1) & (capacity - 1)) {
        // Comparing the stored hashes first avoids most text comparisons; the text itself must
        // still decide, since different texts can share a hash.
        if (hashes[slot] == hash && appendDict.at(slots[slot]) == text) {
          mainToAppend_[code] = slots[slot];
          break;
        }
      }
    }
  }
  // The span points into this object's row list, so it must not outlive the object. The missing
  // code is tested first because it is not a valid index. A known text that no append row uses
  // gives an empty span.
  std::span<const uint32_t> matches(std::size_t mainRow) const {
    const uint32_t code = mainKey_.codes()[mainRow];
    if (code == Column::kMissingCode || mainToAppend_[code] == UINT32_MAX) return {};
    const uint32_t appendCode = mainToAppend_[code];
    return std::span<const uint32_t>(rows_).subspan(offsets_[appendCode], offsets_[appendCode + 1] - offsets_[appendCode]);
  }
  std::size_t count(std::size_t mainRow) const { return matches(mainRow).size(); }

 private:
  const Column& mainKey_;
  std::vector<uint32_t> offsets_, rows_, mainToAppend_;
};

// No choice keeps all columns. Otherwise the key is added at the end if it was left out, so an
// empty choice still yields the key column.
Table keptColumns(const Table& df, const std::optional<std::vector<std::string>>& chosen, const std::string& key) {
  if (!chosen) return df;
  std::vector<std::string> names = *chosen;
  if (std::find(names.begin(), names.end(), key) == names.end()) names.push_back(key);
  return df.select(names);
}

}  // namespace

std::string KeyMergePlan::confirmationText() const {
  // One name a line, as long as the box then fits a screen.
  return "发现 " + std::to_string(shared.size()) + " 个重复列:\n\n" + text::boxList(shared, "\n") +
         "\n\n这些列将被重命名为 '列名_x' 和 '列名_y'。\n是否继续合并？";
}

// Runs its checks in order and returns at the first refusal. The profile changes only the wording
// of the first two.
KeyMergePlan merge_on_key_columns_plan(const KeyMergeRequest& request) {
  KeyMergePlan plan;
  const bool store = request.profile == MergeProfile::Store;
  if (request.left_on.empty() || request.right_on.empty()) {
    plan.refusal = KeyMergePlan::Refusal{true, "错误", store ? "请选择合并依据列。" : "没有正确选择列。"};
    return plan;
  }
  // Must precede the narrowing and the key lookups below, which take both columns as present.
  if (!request.df1.has(request.left_on) || !request.df2.has(request.right_on)) {
    plan.refusal = KeyMergePlan::Refusal{true, "错误", store ? "选择的列名不存在。" : "没有正确选择列。"};
    return plan;
  }
  plan.left_on = request.left_on;
  plan.right_on = request.right_on;
  plan.main = keptColumns(request.df1, request.main_selected_columns, request.left_on);
  plan.append = keptColumns(request.df2, request.append_selected_columns, request.right_on);
  // The text key replaces the original in the plan, so the joined table also shows the key as
  // text.
  plan.main.assign(plan.left_on, keyText(plan.main.column(plan.left_on)));
  plan.append.assign(plan.right_on, keyText(plan.append.column(plan.right_on)));

  const Column& mainKey = plan.main.column(plan.left_on);
  const Column& appendKey = plan.append.column(plan.right_on);
  bool common = false;
  {
    const KeyMatches matches(mainKey, appendKey);
    // Stops at the first main row with a partner. An empty main table, or keys that are all
    // missing, finds none and is refused.
    for (std::size_t row = 0; row < mainKey.size() && !common; ++row) common = matches.count(row) > 0;
  }
  if (!common) {
    plan.refusal = KeyMergePlan::Refusal{false, "警告",
                                         plan.left_on + " 和 " + plan.right_on + " 列没有相同项目，不予合并。"};
    return plan;
  }
  const std::set<std::string> appendNames(plan.append.names().begin(), plan.append.names().end());
  std::set<std::string> seen;
  for (const std::string& name : plan.main.names()) {
    // The insertion is tested last, so only names that passed the other tests are recorded, and a
    // name repeated in the main table is listed once.
    if (name == plan.left_on || name == plan.right_on || !appendNames.count(name) || !seen.insert(name).second) continue;
    plan.shared.push_back(name);
  }
  return plan;
}

// Builds two parallel row lists, then takes the columns of each side through its own list. Main
// keys [A, B] against append keys [B, B, C] give main rows [0, 1, 1] and append rows [missing, 0,
// 1]; C, which has no main row, drops out.
Table merge_on_key_columns_join(const KeyMergePlan& plan) {
  const Column& mainKey = plan.main.column(plan.left_on);
  const Column& appendKey = plan.append.column(plan.right_on);
  const KeyMatches matches(mainKey, appendKey);
  std::vector<uint32_t> mainRows, appendRows;
  // One entry per main row is only a starting size; repeated append keys make the lists longer.
  mainRows.reserve(mainKey.size());
  appendRows.reserve(mainKey.size());
  for (std::size_t row = 0; row < mainKey.size(); ++row) {
    const std::span<const uint32_t> found = matches.matches(row);
    if (found.empty()) {
      mainRows.push_back(static_cast<uint32_t>(row));
      // The placeholder keeps both lists the same length, so an unmatched main row survives with
      // missing cells on the append side.
      appendRows.push_back(Column::kMissingRow);
      continue;
    }
    for (uint32_t match : found) {
      mainRows.push_back(static_cast<uint32_t>(row));
      appendRows.push_back(match);
    }
  }
  // When both keys have the same name, the result carries one key column, the main table's, which
  // is filled even for unmatched rows. Keys with different names both stay.
  const bool oneKey = plan.left_on == plan.right_on;
  std::set<std::string> mainNames(plan.main.names().begin(), plan.main.names().end());
  std::set<std::string> appendNames;
  for (const std::string& name : plan.append.names()) {
    // Leaving the common key out of this set keeps the main key from being renamed with "_x".
    if (!(oneKey && name == plan.right_on)) appendNames.insert(name);
  }
  Table result(mainRows.size());
  for (std::size_t c = 0; c < plan.main.columnCount(); ++c) {
    const std::string& name = plan.main.name(c);
    // A name present on both sides is suffixed on both: n becomes n_x from the main table and n_y
    // from the append table. Other names stay unchanged.
    const bool clash = appendNames.count(name) > 0;
    result.append(clash ? name + "_x" : name, plan.main.column(c).take(mainRows));
  }
  for (std::size_t c = 0; c < plan.append.columnCount(); ++c) {
    const std::string& name = plan.append.name(c);
    if (oneKey && name == plan.right_on) continue;
    const bool clash = mainNames.count(name) > 0;
    result.append(clash ? name + "_y" : name, plan.append.column(c).take(appendRows));
  }
  return result;
}

// Several append rows for one key would multiply the matching main rows in a join; reducing the
// table by key beforehand prevents that.
Table firstRowPerKey(const Table& df2, const std::string& key) { return table::dropDuplicates(df2, {key}); }

std::string storeWindowUsage() {
  const std::string stars(84, '*');
  return stars +
         "\n功能说明：\n"
         "1. 该工具用于临时保存DataFrame，并支持对已保存的DataFrame进行拼接和合并操作。\n"
         "2. 支持以下功能：\n"
         "   - 临时保存DataFrame，并为每个DataFrame命名。\n"
         "   - 对已保存的DataFrame进行垂直拼接（追加行）。\n"
         "   - 对已保存的DataFrame进行水平合并（追加列）。\n"
         "   - 双击已保存的DataFrame名称可以查看其内容。\n"
         "   - 右键已保存的表单，支持重命名和移除操作。\n"
         "3. 垂直拼接要求所有DataFrame的列数相同。\n"
         "4. 水平合并要求DataFrame具有相同的行索引或某些共同列。\n"
         "\n使用方法：\n"
         "1. 在输入框中输入文件名，点击“暂存”按钮保存当前DataFrame。\n"
         "2. 在已保存的文件列表中选择一个或多个文件：\n"
         "   - 点击“按行拼接”按钮，将选中的文件垂直拼接（追加行）。\n"
         "   - 点击“按列拼接”按钮，将选中的文件水平合并（追加列）。\n"
         "3. 双击已保存的文件名称，可以查看其内容。\n"
         "4. 右键已保存的表单，可以重命名或移除。\n"
         "5. 输入新文件名后，点击“暂存”按钮保存拼接或合并后的DataFrame。\n" +
         stars;
}

std::string appendMergeUsage() {
  const std::string stars(46, '*');
  const std::vector<std::string> lines = {stars,
                                          "追加合并工具",
                                          "",
                                          "功能：",
                                          "1. 提供 GUI 界面供用户选择主文件和需要追加的文件。",
                                          "2. 支持选择合并依据列（left_on 和 right_on）。",
                                          "3. 执行左连接合并操作，并显示合并后的结果。",
                                          "",
                                          "使用方法：",
                                          "1. 启动程序后，选择需要追加的 Excel 文件。",
                                          "2. 选择主文件的合并依据列（left_on）和需要追加文件的合并依据列（right_on）。",
                                          "3. 点击“确定”按钮执行合并操作。",
                                          "4. 合并结果会显示在 GUI 界面中。",
                                          "",
                                          "注意：",
                                          "- 如果未选择文件或列，程序会提示错误。",
                                          "- 合并结果会显示在 GUI 界面中。",
                                          stars};
  std::string out = "\n";
  // Blank lines stay bare while the others are indented by four blanks. The returned text ends in
  // four blanks without a line break.
  for (const std::string& line : lines) out += (line.empty() ? "" : "    " + line) + "\n";
  return out + "    ";
}

}  // namespace veltora::workbench
