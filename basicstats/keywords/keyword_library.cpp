/*
 * Loads the keyword rules, narrows them by scope and finds the report rows a pattern hits.
 * RuleMatcher works in two steps: searchColumn stores the joined text of some report columns under
 * a key, then matches looks that key up and throws if it is absent. Neither step refreshes a
 * stored result, so the reports must stay unchanged between calls. The free functions turn cells
 * into ids or fault items, and KeywordClock paces progress and prints the time taken.
 */
#include "basicstats/keywords/keyword_library.h"

#include <chrono>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "basicstats/primitives/keyword_lists.h"
#include "basicstats/primitives/search_text.h"
#include "core/io/own_files.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/thread_pool.h"
#include "core/text/pyformat.h"

namespace veltora::basicstats {

using table::Column;
using table::Table;

// The order of the tests decides: "报告类型-新的" selects the drug sheet even when psur is set, and
// without psur a "皮损形态" column is ignored.
std::string keywordSheetFor(const Table& reports, bool psur) {
  if (reports.has("报告类型-新的")) return "药品";
  if (psur && reports.has("皮损形态")) return "化妆品";
  return "器械";
}

Table readKeywordSheet(const std::filesystem::path& peizhidir, const std::string& sheet) {
  const io::OwnFile file{peizhidir, kKeywordLibraryFile};
  std::error_code error;
  // With an error_code the test does not throw, so a path that cannot be examined also counts as
  // not found.
  if (!std::filesystem::is_regular_file(file.path(), error))
    throw Error("读取关键字库失败：找不到文件 " + file.path().string());
  try {
    return io::OwnFiles::sheet(file, sheet);
  } catch (const Error& failure) {
    throw Error(std::string("读取关键字库失败：") + platform::describeFailure(failure));
  }
}

Table selectByScope(const Table& rules, const std::string& pattern) {
  const text::Regex scope(pattern);
  const Column& scopes = rules.column("适用范围");
  std::vector<uint8_t> keep(rules.rowCount());
  for (size_t row = 0; row < keep.size(); ++row) {
    const table::Cell cell = scopes.at(row);
    keep[row] = cell.isText() ? scope.contains(cell.asText()) : (!cell.isNa() && scope.contains(table::textForm(cell)));
  }
  Table kept = rules.filter(keep);
  kept.resetRowLabels();
  return kept;
}

Table scopeList(const Table& rules) {
  const Column& scopes = rules.column("适用范围");
  rules.column("适用范围列");
  std::vector<uint8_t> keep(rules.rowCount());
  std::unordered_set<std::string> seen;
  // The missing test comes first, so a missing scope never enters seen. Of the rows sharing a
  // scope the first wins, and its "适用范围列" is the one listed.
  for (size_t row = 0; row < keep.size(); ++row)
    keep[row] = !scopes.isNa(row) && seen.insert(scopes.text(row)).second;
  Table list = rules.filter(keep).select({"适用范围列", "适用范围"});
  return list;
}

std::optional<std::string> ruleText(const Table& rules, size_t row, const std::string& column) {
  std::string text = rules.column(column).text(row);
  // A cell holding the literal word nan also reads as no value, while an empty text remains a
  // value.
  if (text == "nan") return std::nullopt;
  return text;
}

namespace {
void eraseAll(std::string& text, std::string_view mark) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) text.erase(at, mark.size());
}
}  // namespace

// Gives each row an id whose text is names[id]. A Text column reuses its dictionary codes, so
// names may hold entries no row uses; other types are numbered by first appearance.
std::vector<uint32_t> textIds(const table::Column& column, std::vector<std::string>& names) {
  std::vector<uint32_t> ids(column.size());
  names.clear();
  if (column.type() == table::ColumnType::Text) {
    const auto& dictionary = column.dictionary();
    // One past the last code means that no "nan" entry was found. With entries a, b missing rows
    // get id 2 and a name is appended; with a, nan they share id 1.
    uint32_t missingId = static_cast<uint32_t>(dictionary.size());
    for (uint32_t code = 0; code < dictionary.size(); ++code) {
      names.emplace_back(dictionary.at(code));
      if (names.back() == "nan") missingId = code;
    }
    if (missingId == dictionary.size()) names.emplace_back("nan");
    const auto codes = column.codes();
    for (size_t row = 0; row < ids.size(); ++row) ids[row] = codes[row] == table::Column::kMissingCode ? missingId : codes[row];
    return ids;
  }
  std::unordered_map<std::string, uint32_t> idOf;
  for (size_t row = 0; row < ids.size(); ++row) {
    auto [at, added] = idOf.try_emplace(column.text(row), static_cast<uint32_t>(names.size()));
    if (added) names.push_back(at->first);
    ids[row] = at->second;
  }
  return ids;
}

// Appends to items without clearing it. Empty pieces are kept: "a;;b" gives a, an empty item and
// b, and an empty text gives one empty item.
void faultItems(std::string text, bool drugMarks, std::vector<std::string>& items) {
  // The separators "┋" ";" "；" "、" "，" ",": two single bytes and four three-byte characters
  // whose lead bytes are E2, E3 and EF.
  static const std::vector<std::string_view> wide = {"┋", "；", "、", "，"};
  if (drugMarks) {
    eraseAll(text, "（严重）");
    eraseAll(text, "（一般）");
  }
  size_t start = 0;
  for (size_t at = 0; at < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t width = 0;
    if (lead == ';' || lead == ',') {
      width = 1;
    } else if (lead == 0xE2 || lead == 0xE3 || lead == 0xEF) {
      for (std::string_view separator : wide)
        if (text.compare(at, separator.size(), separator) == 0) {
          width = separator.size();
          break;
        }
    }
    if (width == 0) {
      // Single-byte steps suit UTF-8: continuation bytes lie between 80 and BF, so none is
      // mistaken for a separator or its lead byte.
      ++at;
      continue;
    }
    items.emplace_back(text, start, at - start);
    at += width;
    start = at;
  }
  items.emplace_back(text, start);
}

const Column& RuleMatcher::searchColumn(const std::string& searchPlaces) {
  // The prefix keeps these keys apart from plain keys given to the other overload; matches needs
  // the prefixed form too.
  const std::string key = "\x1f" + searchPlaces;
  auto found = texts_.find(key);
  if (found != texts_.end()) return found->second;
  const ItemList columns = TOOLS_get_list(table::Cell::text(searchPlaces));
  fields_[key] = columns;
  return texts_.emplace(key, searchText(reports_, columns)).first->second;
}

// A known key returns its stored column without looking at columns, so one key must always stand
// for the same list.
const Column& RuleMatcher::searchColumn(const std::string& key, const std::vector<std::string>& columns) {
  auto found = texts_.find(key);
  if (found != texts_.end()) return found->second;
  fields_[key] = columns;
  return texts_.emplace(key, searchText(reports_, columns)).first->second;
}

// Tells whether testing the fields one by one finds the same rows as testing the joined text.
// "红肿|疼痛" passes; "红肿$" does not, since $ may hold at the end of a field that is not the end of
// the joined text. Marks are sought as plain substrings, so a harmless pattern may be refused,
// which only sends it down the joined-text path.
bool RuleMatcher::withinOneField(const std::string& pattern) {
  // Anything that may match a line feed, anchor at a field start or end, or look around.
  static const std::vector<std::string_view> risky = {"[^", "\\s", "\\W", "\\D", "\\R", "\\v", "\\n", "\\x", "\\0",
                                                      "\\c", "\\p", "\\P", "\\X", "\\C", "\\b", "\\B", "\\A", "\\Z",
                                                      "\\z", "\\G", "\\K", "\\Q", "\\N", "\\e", "\\u", "\\U", "\\1",
                                                      "\\2", "\\3", "\\4", "\\5", "\\6", "\\7", "\\8", "\\9", "(?",
                                                      "\\H", "\\o", "[:", "^", "$", "\n", "\r"};
  for (std::string_view mark : risky)
    if (pattern.find(mark) != std::string::npos) return false;
  return true;
}

namespace {

// Whether `regex` matches each distinct text of a Text column that some row not yet flagged uses
// (-1 for a text no such row uses). The texts are matched on the worker threads: narratives of a
// few hundred characters are nearly all distinct.
std::vector<int8_t> matchesByCode(const Column& column, const RowFlags& flagged, const text::Regex& regex,
                                  const text::RegexBudget& budget) {
  const auto& dictionary = column.dictionary();
  std::vector<int8_t> byCode(dictionary.size(), -1);
  std::vector<uint32_t> wanted;
  const auto codes = column.codes();
  for (size_t row = 0; row < codes.size(); ++row) {
    const uint32_t code = codes[row];
    // Zero here means already queued, so a text shared by several rows enters wanted once.
    if (flagged[row] || code == Column::kMissingCode || byCode[code] == 0) continue;
    byCode[code] = 0;
    wanted.push_back(code);
  }
  // No code is queued twice, so the workers write to different bytes of byCode and need no lock.
  platform::parallelFor(wanted.size(), 256, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) byCode[wanted[i]] = regex.contains(dictionary.at(wanted[i]), &budget) ? 1 : 0;
  });
  return byCode;
}

}  // namespace

const RowFlags& RuleMatcher::matches(const std::string& searchKey, const std::string& pattern) {
  const auto key = std::make_pair(searchKey, pattern);
  auto found = matches_.find(key);
  if (found != matches_.end()) return found->second;
  const auto textFound = texts_.find(searchKey);
  if (textFound == texts_.end()) throw Error("关键字匹配失败：未建立查找列 " + searchKey);
  const Column& texts = textFound->second;
  const text::Regex regex = text::Regex::cached(pattern);
  const text::RegexBudget budget(text::RegexBudget::forTexts(texts.size()));
  const auto fields = fields_.find(searchKey);
  bool perField = fields != fields_.end() && withinOneField(pattern);
  // The per-field path relies on codes and a dictionary, so one column of another type sends the
  // whole search to the joined text.
  if (perField)
    for (const std::string& name : fields->second)
      if (reports_.column(name).type() != table::ColumnType::Text) perField = false;
  if (perField) {
    // The rows with a non-missing search text whose field matches in some distinct cell.
    RowFlags flags(texts.size());
    for (const std::string& name : fields->second) {
      const Column& field = reports_.column(name);
      // Rows hit in an earlier field no longer queue their texts, which may therefore stay at -1.
      // The loop below must skip flagged rows, or the cast would store 255.
      const std::vector<int8_t> byCode = matchesByCode(field, flags, regex, budget);
      const auto codes = field.codes();
      for (size_t row = 0; row < flags.size(); ++row)
        if (!flags[row] && codes[row] != Column::kMissingCode) flags[row] = static_cast<uint8_t>(byCode[codes[row]]);
    }
    return matches_.emplace(key, std::move(flags)).first->second;
  }
  // Each distinct text is matched once (search texts repeat a lot).
  RowFlags flags(texts.size());
  const std::vector<int8_t> byCode = matchesByCode(texts, RowFlags(texts.size(), 0), regex, budget);
  const auto codes = texts.codes();
  for (size_t row = 0; row < flags.size(); ++row)
    if (codes[row] != Column::kMissingCode) flags[row] = static_cast<uint8_t>(byCode[codes[row]]);
  return matches_.emplace(key, std::move(flags)).first->second;
}

namespace {
int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

KeywordClock::KeywordClock() : start_(nowNanoseconds()) {}

double KeywordClock::elapsed() const { return static_cast<double>(nowNanoseconds() - start_) / 1e9; }

void KeywordClock::step(const KeywordContext& context, double done, double all) const {
  // Nothing is reported until the delay has passed, so short runs show no progress, and a total of
  // zero is not passed on.
  if (context.progress && all > 0 && elapsed() > context.progressDelaySeconds) context.progress(done, all);
}

void KeywordClock::finish(const KeywordContext& context) const {
  if (context.console) *context.console << "耗时： " << text::floatRepr(elapsed()) << "\n";
}

}  // namespace veltora::basicstats
