/*
 * Rewrites report tables to uniform names and categories, in one of two ways. Rule workbooks are
 * run row by row: each rule builds a search text, selects rows by a condition and writes a value
 * into a target column, so later rules see what earlier ones wrote. The reference-sheet passes
 * instead map unit, institution, city and product texts through lists or through the commonest
 * entry in the data. TOOL_guizheng chooses between them and reads the workbooks needed. The table
 * functions it calls work on copies, so a failure part way leaves the caller's table unchanged;
 * TOOLS_add_c alone changes its argument.
 */
#include "basicstats/importing/normalisation.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "basicstats/primitives/search_text.h"
#include "core/io/import.h"
#include "core/io/own_files.h"
#include "core/platform/error.h"
#include "core/platform/numbers.h"
#include "core/platform/paths.h"
#include "core/table/aggregate.h"
#include "core/table/ops.h"
#include "core/text/regex.h"

namespace veltora::basicstats {

namespace fs = std::filesystem;
using table::Cell;
using table::Column;
using table::Table;

namespace {

// The reference points either into `row` or at one shared missing cell, so an absent rule column
// reads just like an empty one. It must not outlive `row`.
const Cell& field(const RuleRow& row, std::string_view name) {
  static const Cell missing;
  const auto found = row.find(name);
  return found == row.end() ? missing : found->second;
}

// `column` with `value` in the rows whose flag is set.
Column withValueAt(const Column& column, const std::vector<uint8_t>& mask, const Cell& value) {
  if (column.type() == table::ColumnType::Text && (value.isText() || value.isMissing())) {
    // The old texts keep their codes; the value gets one more (or reuses its own).
    table::TextColumnBuilder builder;
    builder.reserve(column.size());
    const table::TextDictionary& dict = column.dictionary();
    // Entering the old texts in dictionary order gives each the code it had before, which is what
    // lets the loop below append `codes[row]` unchanged. In another order the untouched rows would
    // show wrong texts.
    for (uint32_t code = 0; code < dict.size(); ++code) builder.code(dict.at(code));
    const uint32_t assigned = value.isText() ? builder.code(value.asText()) : Column::kMissingCode;
    const auto codes = column.codes();
    for (std::size_t row = 0; row < codes.size(); ++row) builder.appendCode(mask[row] ? assigned : codes[row]);
    return builder.finish();
  }
  // Any other mix of column and value, such as a text going into a number column, is rebuilt cell
  // by cell, since the old storage may not be able to hold the new value.
  std::vector<Cell> cells(column.size());
  for (std::size_t row = 0; row < column.size(); ++row) cells[row] = mask[row] ? value : column.at(row);
  return Column::fromCells(cells);
}

// A text or number read as a number; NaN for a missing cell. Throws Error for anything else.
double numberOf(const Cell& cell, const std::string& where) {
  // Every comparison with NaN is false, so rows with a missing cell are selected by none of the
  // numeric conditions.
  if (cell.isNa()) return kNaN;
  if (cell.isNumber() || cell.kind() == Cell::Kind::Bool) return cell.asFloat();
  if (cell.isText()) {
    const std::string& text = cell.asText();
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be a number: "1e3" gives 1000, while "12mg", " 12" and "+12" end in
    // the error below.
    if (error == std::errc() && end == text.data() + text.size()) return value;
  }
  throw Error(where + " 的值 " + table::messageForm(cell) + " 不是数字");
}

std::vector<double> numbersOf(const Table& data, const std::string& name) {
  const Column& column = data.column(name);
  std::vector<double> out(column.size());
  // All rows are converted before any is compared, so a single unreadable cell fails the whole
  // rule, whatever the other rows hold.
  for (std::size_t row = 0; row < column.size(); ++row) out[row] = numberOf(column.at(row), "列 '" + name + "'");
  return out;
}

double boundOf(const Cell& cell) {
  // Stricter than numberOf: a bound typed as the text "5" is refused here, though the same text in
  // a data cell is accepted.
  if (!cell.isNumber()) throw Error("条件值 " + table::messageForm(cell) + " 不是数字");
  return cell.asFloat();
}

// Rows whose lookup text contains a match of every pattern; a missing text matches nothing.
std::vector<uint8_t> matchingAll(const Column& lookup, const std::vector<std::string>& patterns) {
  std::vector<text::Regex> compiled;
  for (const std::string& pattern : patterns) compiled.push_back(text::Regex::cached(pattern));
  std::vector<uint8_t> mask(lookup.size(), 0);
  // One budget, sized by the number of rows, is shared by all the searches of this call.
  const text::RegexBudget budget(text::RegexBudget::forTexts(lookup.size()));
  // Each distinct text is searched once.
  std::vector<int8_t> byCode(lookup.dictionary().size(), -1);
  const auto codes = lookup.codes();
  for (std::size_t row = 0; row < codes.size(); ++row) {
    const uint32_t code = codes[row];
    if (code == Column::kMissingCode) continue;
    // -1 means not searched yet, 0 and 1 are the answer. With no patterns at all every row that
    // has a text would match, so callers must keep an empty list away.
    if (byCode[code] < 0) {
      bool all = true;
      for (const text::Regex& regex : compiled) {
        if (!regex.contains(lookup.dictionary().at(code), &budget)) {
          all = false;
          break;
        }
      }
      byCode[code] = all;
    }
    mask[row] = static_cast<uint8_t>(byCode[code]);
  }
  return mask;
}

// An empty text is still a value here; only a missing cell gives nullopt. The sheet passes depend
// on this to tell "leave alone" from "write this".
std::optional<std::string> textOf(const Cell& cell) {
  if (cell.isNa()) return std::nullopt;
  return table::textForm(cell);
}

// Names of one column of a reference sheet, row by row; a missing cell gives nothing.
std::vector<std::optional<std::string>> sheetTexts(const Table& sheet, const std::string& name) {
  const Column& column = sheet.column(name);
  std::vector<std::optional<std::string>> out(column.size());
  for (std::size_t row = 0; row < column.size(); ++row) out[row] = textOf(column.at(row));
  return out;
}

// Renames in sheet order, on the distinct values of a column: every value currently named `former`
// takes the name `current`; later steps see the new names. Values are ids of the column's distinct
// texts; each name holds the ids that currently carry it.
class RenameTrail {
 public:
  explicit RenameTrail(const Column& column) {
    for (std::size_t row = 0; row < column.size(); ++row) {
      const Cell cell = column.at(row);
      if (!cell.isText()) continue;
      // A text's id is its position in `names_`, given at first sight. `ids_` is not touched by
      // renames, so an original text can be looked up after any number of them.
      auto [it, fresh] = ids_.emplace(cell.asText(), static_cast<int>(names_.size()));
      if (fresh) {
        names_.push_back(cell.asText());
        holders_[cell.asText()].push_back(it->second);
      }
    }
  }
  void rename(const std::string& former, const std::string& current) {
    if (former == current) return;
    const auto found = holders_.find(former);
    if (found == holders_.end() || found->second.empty()) return;
    // The ids are taken out and the entry erased before `holders_[current]` may insert a new one,
    // because an insertion can rehash the map and invalidate `found`.
    std::vector<int> moved = std::move(found->second);
    holders_.erase(found);
    std::vector<int>& target = holders_[current];
    // The shorter list is appended to the longer, which keeps long chains of merges cheap; the
    // order of ids within a name therefore means nothing.
    if (target.size() < moved.size()) std::swap(target, moved);
    target.insert(target.end(), moved.begin(), moved.end());
  }
  // The pointer is good only until the next rename, which may erase or refill the list. A name
  // that no value carries gives null.
  const std::vector<int>* holdersOf(const std::string& name) const {
    const auto found = holders_.find(name);
    return found == holders_.end() ? nullptr : &found->second;
  }
  // The final name of every id.
  std::vector<std::string> finalNames() const {
    // Each id sits in exactly one list, since rename moves ids and never copies them, so every
    // position gets filled. With values A, B and C, renaming A to B and then B to C yields C three
    // times.
    std::vector<std::string> out(names_.size());
    for (const auto& [name, ids] : holders_)
      for (int id : ids) out[static_cast<std::size_t>(id)] = name;
    return out;
  }
  std::optional<int> idOf(const Cell& cell) const {
    if (!cell.isText()) return std::nullopt;
    return idOf(cell.asText());
  }
  // Expects the text as it stood in the column when the trail was built; a name that only came up
  // through a rename is not found.
  std::optional<int> idOf(const std::string& text) const {
    const auto found = ids_.find(text);
    return found == ids_.end() ? std::nullopt : std::optional<int>(found->second);
  }
  std::size_t size() const { return names_.size(); }

 private:
  std::unordered_map<std::string, int> ids_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::vector<int>> holders_;
};

// A column of texts per row: `value(row)` gives the new text, or nullopt to keep the row's cell.
template <class F>
Column rebuilt(const Column* old, std::size_t rows, F value) {
  std::vector<Cell> cells(rows);
  for (std::size_t row = 0; row < rows; ++row) {
    const std::optional<std::string> text = value(row);
    cells[row] = text ? Cell::text(*text) : (old ? old->at(row) : Cell::missing());
  }
  return Column::fromCells(cells);
}

bool isEmpty(const Cell& cell) { return cell.isNa() || (cell.isText() && cell.asText().empty()); }

// A column whose cell in each row is `f` of the row's text in `source`, or, where `f` gives nothing
// (or the source cell is no text), the row's cell in `old` (missing without one); a kept cell that is
// missing or empty becomes `*whenEmpty` when one is given. Text columns are mapped once per distinct
// text.
template <class F>
Column mappedBySource(const Column& source, const Column* old, std::size_t rows, F f,
                      const std::string* whenEmpty = nullptr) {
  // Working on codes needs text on both sides. Otherwise the rows go through cells, and `f` is
  // called for every row instead of once per distinct text, so its answer may depend on the text
  // alone.
  const bool fast = source.type() == table::ColumnType::Text && (!old || old->type() == table::ColumnType::Text);
  if (!fast) {
    return rebuilt(old, rows, [&](std::size_t row) -> std::optional<std::string> {
      const Cell cell = source.at(row);
      if (cell.isText())
        if (std::optional<std::string> value = f(cell.asText())) return value;
      // Without an old column every row that `f` leaves open counts as empty.
      if (whenEmpty && (!old || isEmpty(old->at(row)))) return *whenEmpty;
      return std::nullopt;
    });
  }
  // Two marks that stand for no real code: kUnset says the text has not been handled yet, kKeep
  // says `f` had no answer, so each row with that text falls back to its own old cell.
  constexpr uint32_t kUnset = UINT32_MAX - 1;
  constexpr uint32_t kKeep = UINT32_MAX - 2;
  table::TextColumnBuilder builder;
  builder.reserve(rows);
  std::vector<uint32_t> bySource(source.dictionary().size(), kUnset);
  std::vector<uint32_t> byOld(old ? old->dictionary().size() : 0, kUnset);
  uint32_t emptyCode = kUnset;
  const auto codes = source.codes();
  for (std::size_t row = 0; row < rows; ++row) {
    const uint32_t code = codes[row];
    if (code != Column::kMissingCode) {
      if (bySource[code] == kUnset) {
        const std::optional<std::string> value = f(std::string(source.dictionary().at(code)));
        bySource[code] = value ? builder.code(*value) : kKeep;
      }
      if (bySource[code] != kKeep) {
        builder.appendCode(bySource[code]);
        continue;
      }
    }
    const uint32_t oldCode = old ? old->codes()[row] : Column::kMissingCode;
    // A null `old` has just given kMissingCode, so the test stops before `old` is used.
    const bool empty = oldCode == Column::kMissingCode || old->dictionary().at(oldCode).empty();
    if (empty && whenEmpty) {
      if (emptyCode == kUnset) emptyCode = builder.code(*whenEmpty);
      builder.appendCode(emptyCode);
    } else if (oldCode == Column::kMissingCode) {
      builder.appendMissing();
    } else {
      // Old texts enter the new dictionary only when some row keeps them, so replaced names do not
      // linger there.
      if (byOld[oldCode] == kUnset) byOld[oldCode] = builder.code(old->dictionary().at(oldCode));
      builder.appendCode(byOld[oldCode]);
    }
  }
  return builder.finish();
}

// A rule workbook's first sheet, which has the column 执行标记.
Table withRuleMarks(Table rules) {
  // Called only for its failure: a workbook without the column is refused before any rule runs.
  rules.column("执行标记");
  return rules;
}

}  // namespace

// Applies one rule to `data` in place: refresh the lookup column, set a flag per row from the
// condition, then write the value into the flagged rows. An error in the condition comes after the
// lookup column has been assigned, so on failure `data` may already differ; applyRuleWorkbook
// passes a copy for that reason.
void TOOLS_add_c(Table& data, const RuleRow& cols, const KeywordListContext& keywords, LookupCache* cache) {
  const Cell& searchColumns = field(cols, "查找列");
  const std::vector<std::string> names = TOOLS_get_list(searchColumns);
  const LookupCache::Entry* reused = nullptr;
  if (cache) {
    for (const LookupCache::Entry& entry : cache->entries) {
      // There is at most one entry per list of names, because a rebuilt one replaces its
      // predecessor below, so the search can stop at the first match.
      if (entry.names != names) continue;
      bool unchanged = true;
      for (std::size_t i = 0; unchanged && i < names.size(); ++i)
        unchanged = data.has(names[i]) && data.column(names[i]).sharesBufferWith(entry.sources[i]);
      if (unchanged) reused = &entry;
      break;
    }
  }
  if (reused) {
    // Assigned even when reused, since a rule in between may have searched other columns and left
    // its own text here.
    data.assign(kLookupColumn, reused->lookup);
  } else {
    Column lookup = searchText(data, names);
    if (cache) {
      std::erase_if(cache->entries, [&names](const LookupCache::Entry& entry) { return entry.names == names; });
      LookupCache::Entry entry{names, {}, lookup};
      for (const std::string& name : names) entry.sources.push_back(data.column(name));
      cache->entries.push_back(std::move(entry));
    }
    data.assign(kLookupColumn, std::move(lookup));
  }
  // This reference is used only up to the end of the conditions; adding or replacing the target
  // column further down may invalidate it.
  const Column& lookup = data.column(kLookupColumn);

  const Cell& condition = field(cols, "条件");
  // A missing or unknown condition matches no branch and selects no row. The target column is
  // still created if it was absent.
  const std::string word = condition.isText() ? condition.asText() : std::string();
  const Cell& value = field(cols, "条件值");
  const std::size_t rows = data.rowCount();
  std::vector<uint8_t> selected(rows, 0);
  // The comparing conditions take the whole cell as the name of one column, not as a list.
  const std::string single = table::textForm(searchColumns);

  if (word == "等于") {
    const Column& column = data.column(single);
    // Both sides are compared in text form, so this condition needs no numeric column and, unlike
    // the next ones, does not fail on unreadable numbers.
    const std::string wanted = table::textForm(value);
    for (std::size_t row = 0; row < rows; ++row) selected[row] = column.text(row) == wanted;
  } else if (word == "大于" || word == "小于") {
    const std::vector<double> numbers = numbersOf(data, single);
    const double bound = boundOf(value);
    for (std::size_t row = 0; row < rows; ++row)
      selected[row] = word == "大于" ? numbers[row] > bound : numbers[row] < bound;
  } else if (word == "介于") {
    const std::vector<double> numbers = numbersOf(data, single);
    const ItemList bounds = TOOLS_get_list(value);
    // Items after the second are ignored. Both ends are exclusive: with bounds 10 and 20, a row
    // with 15 is selected, rows with 10 or 20 are not.
    if (bounds.size() < 2) throw Error("介于的条件值 " + table::messageForm(value) + " 需要两个数");
    const double low = numberOf(Cell::text(bounds[0]), "条件值");
    const double high = numberOf(Cell::text(bounds[1]), "条件值");
    for (std::size_t row = 0; row < rows; ++row) selected[row] = numbers[row] > low && numbers[row] < high;
  } else if (word == "包含" || word == "不含") {
    if (!value.isText() || value.asText().empty())
      throw Error("条件值 " + table::messageForm(value) + " 不是文本");
    // The value is used as one regular expression on the lookup text, so characters such as "." or
    // "(" act as pattern signs.
    selected = matchingAll(lookup, {value.asText()});
    // Turning the flags round also selects the rows whose lookup text is missing, as these never
    // match.
    if (word == "不含")
      for (uint8_t& flag : selected) flag = !flag;
  } else if (word == "同时包含") {
    const std::optional<ItemList> terms = TOOLS_get_list_r0(value, nullptr, keywords);
    if (!terms) throw Error("无法读取条件值 " + table::messageForm(value) + " 的关键字清单");
    // An empty list, or one of more than five terms, selects nothing and raises no error. Letting
    // the empty list through would select every row that has a lookup text.
    if (!terms->empty() && terms->size() <= 5) selected = matchingAll(lookup, *terms);
  }

  const std::string target = table::textForm(field(cols, "赋值列名"));
  // A new target starts out missing in all rows, so those the rule does not select stay missing.
  if (!data.has(target)) data.append(target, Column::missing(table::ColumnType::Float64, rows));
  const std::size_t position = data.position(target);
  // A rule without 赋值 clears the selected cells to missing; the others keep what they had.
  data.replace(position, withValueAt(data.column(position), selected, field(cols, "赋值")));
}

Table applyRuleWorkbook(const Table& data, const Table& rules, const KeywordListContext& keywords) {
  Table out = data;
  // The cache lives for one workbook run, so consecutive rules that search the same unchanged
  // columns build the text once.
  LookupCache cache;
  const Column& marks = rules.column("执行标记");
  for (std::size_t row = 0; row < rules.rowCount(); ++row) {
    const Cell mark = marks.at(row);
    // Only the exact text "是" switches a rule on; a missing mark, a number or any other text skips
    // the row.
    if (!mark.isText() || mark.asText() != "是") continue;
    RuleRow rule;
    for (std::size_t c = 0; c < rules.columnCount(); ++c) rule.emplace(rules.name(c), rules.at(row, c));
    TOOLS_add_c(out, rule, keywords, &cache);
  }
  // The helper column exists only if a rule ran or the input brought one along; in both cases it
  // is removed.
  if (out.has(kLookupColumn)) out = out.drop({kLookupColumn});
  return out;
}

Table normaliseUnits(const Table& data, const Table& units, const Table& institutions, const Table& cities) {
  const std::size_t rows = data.rowCount();
  const Column& names = data.column("单位名称");

  // Unit pass: former names to current names, then each unit's category and institution.
  RenameTrail unitTrail(names);
  // Indexed by the ids of the trail, so a category stays with the original name even when a later
  // row renames it again.
  std::vector<std::optional<std::string>> category(unitTrail.size()), institution(unitTrail.size());
  if (units.rowCount() > 0) {
    const auto current = sheetTexts(units, "单位名称");
    std::vector<std::vector<std::optional<std::string>>> formers;
    for (const char* name : {"曾用名1", "曾用名2", "曾用名3", "曾用名4", "曾用名5"}) formers.push_back(sheetTexts(units, name));
    const auto categories = sheetTexts(units, "医疗机构类别");
    const auto institutionsOfUnit = sheetTexts(units, "监测机构");
    for (std::size_t row = 0; row < units.rowCount(); ++row) {
      if (!current[row]) continue;  // an empty name matches and writes nothing
      // Sheet order decides the result. If row 1 turns 甲 into 乙 and row 2 turns 乙 into 丙, 甲 ends
      // as 丙; with the two rows swapped it ends as 乙.
      for (const auto& former : formers)
        if (former[row]) unitTrail.rename(*former[row], *current[row]);
      // The holders are those just renamed and those that carried the current name already. An
      // empty sheet cell leaves an earlier entry in place: if the 丙 row has no category, 甲 keeps
      // the one it got from the 乙 row.
      if (const std::vector<int>* holders = unitTrail.holdersOf(*current[row])) {
        for (int id : *holders) {
          if (categories[row]) category[static_cast<std::size_t>(id)] = categories[row];
          if (institutionsOfUnit[row]) institution[static_cast<std::size_t>(id)] = institutionsOfUnit[row];
        }
      }
    }
  }
  const std::vector<std::string> finalNames = unitTrail.finalNames();
  const auto idOf = [&unitTrail](const std::string& text) { return unitTrail.idOf(text); };

  Table out = data;
  const auto oldColumn = [&](const char* name) { return data.has(name) ? &data.column(name) : nullptr; };
  out.assign("单位名称", mappedBySource(names, &names, rows, [&](const std::string& text) -> std::optional<std::string> {
               const std::optional<int> id = idOf(text);
               return id ? std::optional<std::string>(finalNames[static_cast<std::size_t>(*id)]) : std::nullopt;
             }));
  // Looked up by the names in `data`, not by those just written to `out`: the trail knows only the
  // original texts.
  out.assign("医疗机构类别", mappedBySource(names, oldColumn("医疗机构类别"), rows, [&](const std::string& text) {
               const std::optional<int> id = idOf(text);
               return id ? category[static_cast<std::size_t>(*id)] : std::nullopt;
             }));
  out.assign("监测机构", mappedBySource(names, oldColumn("监测机构"), rows, [&](const std::string& text) {
               const std::optional<int> id = idOf(text);
               return id ? institution[static_cast<std::size_t>(*id)] : std::nullopt;
             }));

  // Institution pass on the institutions the unit pass left.
  const Column institutionsNow = out.column("监测机构");
  // Built after the unit pass, so institution names that came from the unit sheet are brought up
  // to date as well.
  RenameTrail institutionTrail(institutionsNow);
  if (institutions.rowCount() > 0) {
    const auto current = sheetTexts(institutions, "监测机构");
    std::vector<std::vector<std::optional<std::string>>> formers;
    for (const char* name : {"曾用名1", "曾用名2", "曾用名3"}) formers.push_back(sheetTexts(institutions, name));
    for (std::size_t row = 0; row < institutions.rowCount(); ++row) {
      if (!current[row]) continue;
      for (const auto& former : formers)
        if (former[row]) institutionTrail.rename(*former[row], *current[row]);
    }
  }
  const std::vector<std::string> institutionNames = institutionTrail.finalNames();
  out.assign("监测机构", mappedBySource(institutionsNow, &institutionsNow, rows,
                                        [&](const std::string& text) -> std::optional<std::string> {
                                          const std::optional<int> id = institutionTrail.idOf(text);
                                          return id ? std::optional<std::string>(
                                                          institutionNames[static_cast<std::size_t>(*id)])
                                                    : std::nullopt;
                                        }));

  // City pass: the last listed city the region text contains, literally; "顺德" is 佛山.
  const Column& regions = data.column("上报单位所属地区");
  std::vector<std::string> cityList;
  for (const auto& city : sheetTexts(cities, "地市列表"))
    if (city) cityList.push_back(*city);
  std::unordered_map<std::string, std::optional<std::string>> cityOfRegion;
  const auto cityOf = [&](const std::string& region) -> std::optional<std::string> {
    // Each region text is worked out once, also where mappedBySource goes row by row.
    auto [it, fresh] = cityOfRegion.emplace(region, std::nullopt);
    if (fresh) {
      // There is no early exit, so a later city overrides an earlier one: with 广州 before 深圳 in the
      // list, a text holding both gives 深圳. The 顺德 test comes afterwards and overrides them all.
      for (const std::string& city : cityList)
        if (region.find(city) != std::string::npos) it->second = city;
      if (region.find("顺德") != std::string::npos) it->second = "佛山";
    }
    return it->second;
  };
  const std::string unsettled = "-未规整的-";
  // The mark goes only into rows with no city found and nothing in the old column; a city already
  // entered there is kept.
  out.assign("市级监测机构", mappedBySource(regions, oldColumn("市级监测机构"), rows, cityOf, &unsettled));
  return out;
}

Table normaliseRegistrants(const Table& data, const Table& registrants) {
  const std::size_t rows = data.rowCount();
  const Column& names = data.column("单位名称");
  const auto fullNames = sheetTexts(registrants, "中文全称");
  const auto regions = sheetTexts(registrants, "归属地区");
  const auto cities = sheetTexts(registrants, "地市");
  std::unordered_map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> byName;
  for (std::size_t row = 0; row < registrants.rowCount(); ++row) {
    if (!fullNames[row]) continue;
    // Rows with the same full name are merged: a later filled cell replaces the earlier one, an
    // empty cell leaves it.
    auto& entry = byName[*fullNames[row]];
    if (regions[row]) entry.first = regions[row];
    if (cities[row]) entry.second = cities[row];
  }
  Table out = data;
  // 归属地区 feeds 监测机构 and 地市 feeds 市级监测机构; `pick` says which half of the pair to use.
  for (const auto& [column, pick] : {std::pair<const char*, int>{"监测机构", 0}, {"市级监测机构", 1}}) {
    const Column* old = data.has(column) ? &data.column(column) : nullptr;
    out.assign(column, rebuilt(old, rows, [&, pick = pick](std::size_t row) -> std::optional<std::string> {
                 const Cell name = names.at(row);
                 if (name.isText()) {
                   const auto found = byName.find(name.asText());
                   if (found != byName.end()) {
                     const auto& value = pick == 0 ? found->second.first : found->second.second;
                     if (value) return value;
                   }
                 }
                 // Reached for an unknown name and for a known one whose sheet cell is empty. An
                 // existing entry is kept, and only an empty one gets the mark.
                 if (!old || isEmpty(old->at(row))) return std::string("未规整");
                 return std::nullopt;
               }));
  }
  return out;
}

Table normaliseProducts(const Table& data) {
  const std::vector<std::string> fields = {"上市许可持有人名称", "产品类别", "产品名称"};
  const std::string key = "注册证编号/曾用注册证编号";
  // These lookups only check that the columns exist, so a table lacking one fails before any
  // grouping starts.
  for (const std::string& name : fields) data.column(name);
  data.column(key);
  data.column("报告编码");

  std::vector<std::string> groupColumns = fields;
  groupColumns.push_back(key);
  // Each combination of the three fields and a number is counted, the larger counts are sorted to
  // the front, and one row per number is kept. If a number has product 甲 on three reports and 乙 on
  // one, 甲 goes to all four. The three fields come from the same kept row, so they form a
  // combination that occurs in the data.
  Table counts = table::groupBy(data, groupColumns, {table::AggSpec("报告编码", table::Agg::Count, "计数")});
  counts = table::sortBy(counts, {{key, false}, {"计数", false}});
  counts = table::dropDuplicates(counts, {key});

  // The chosen row of each registration number, by its text; a text column is looked up once per
  // distinct value.
  std::unordered_map<std::string, uint32_t> chosen;
  const Column& chosenKeys = counts.column(key);
  for (std::size_t row = 0; row < counts.rowCount(); ++row) chosen.emplace(chosenKeys.text(row), static_cast<uint32_t>(row));
  const auto chosenRow = [&chosen](const std::string& text) {
    const auto found = chosen.find(text);
    return found == chosen.end() ? Column::kMissingRow : found->second;
  };
  const Column& keys = data.column(key);
  // For every row of `data`, the row of `counts` to copy from. Rows without a registration number
  // stay at kMissingRow.
  std::vector<uint32_t> pick(data.rowCount(), Column::kMissingRow);
  if (keys.type() == table::ColumnType::Text) {
    std::vector<uint32_t> byCode(keys.dictionary().size());
    for (uint32_t code = 0; code < byCode.size(); ++code) byCode[code] = chosenRow(std::string(keys.dictionary().at(code)));
    const auto codes = keys.codes();
    for (std::size_t row = 0; row < codes.size(); ++row)
      if (codes[row] != Column::kMissingCode) pick[row] = byCode[codes[row]];
  } else {
    for (std::size_t row = 0; row < data.rowCount(); ++row)
      if (!keys.isNa(row)) pick[row] = chosenRow(keys.text(row));
  }

  // The old columns have to give up their names first, or the normalised ones appended below would
  // clash with them. 产品名称, for example, lives on as 产品名称（规整前）.
  Table out = data.rename({{fields[0], fields[0] + "（规整前）"}, {fields[1], fields[1] + "（规整前）"},
                           {fields[2], fields[2] + "（规整前）"}});
  for (const std::string& name : fields) out.append(name, counts.column(name).take(pick));
  return out;
}

Table TOOL_guizheng(const Table& data, NormaliseMode methon, const NormaliseContext& context) {
  const auto log = [&](const std::string& line) {
    if (context.log) context.log(line);
  };
  switch (methon) {
    case NormaliseMode::Custom: {
      const std::string chosen = context.chooseRules ? context.chooseRules() : std::string();
      // Cancelling the file choice ends here too, so the menu tool reports it as a failure and no
      // table changes.
      if (chosen.empty()) throw Error("没有选择规则文件");
      // The user's own rule table: read through the import door.
      const std::filesystem::path path = platform::pathFromUtf8(chosen);
      const Table rules = context.readRules ? context.readRules(path) : io::TableImport::table(path);
      return applyRuleWorkbook(data, withRuleMarks(rules), context.keywords);
    }
    case NormaliseMode::DataRules:
      return applyRuleWorkbook(data, withRuleMarks(io::OwnFiles::sheet({context.peizhidir, kDataRulesWorkbook})),
                               context.keywords);
    case NormaliseMode::Category:
      return applyRuleWorkbook(data, withRuleMarks(io::OwnFiles::sheet({context.peizhidir, kCategoryRulesWorkbook})),
                               context.keywords);
    case NormaliseMode::Units: {
      log("\n开展报告单位和监测机构名称规整...");
      // All three sheets are read before any name is changed, so a missing sheet stops the run at
      // the start.
      const io::OwnFile workbook{context.peizhidir, kUnitsWorkbook};
      const Table units = io::OwnFiles::sheet(workbook, std::string("报告单位"));
      const Table institutions = io::OwnFiles::sheet(workbook, std::string("监测机构"));
      const Table cities = io::OwnFiles::sheet(workbook, std::string("地市清单"));
      return normaliseUnits(data, units, institutions, cities);
    }
    case NormaliseMode::Products: {
      Table out = normaliseProducts(data);
      log("\n开展产品名称规整(注册证号-产品名称众数法)..");
      return out;
    }
    case NormaliseMode::Registrants:
      log("\n正在开展化妆品注册单位规整...");
      return normaliseRegistrants(
          data, io::OwnFiles::sheet({context.peizhidir, kRegistrantsWorkbook}, std::string("机构列表")));
  }
  // A mode that none of the cases handles hands the table back as it came.
  return data;
}

}  // namespace veltora::basicstats
