#include "basicstats/importing/batch_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "basicstats/importing/import.h"
#include "core/io/import.h"
#include "core/platform/error.h"
#include "core/text/regex.h"

namespace veltora::basicstats {

using table::Cell;
using table::Column;
using table::Table;

namespace {

// Texts looked for as plain text, all at once (Aho-Corasick over bytes): a row text is scanned once,
// however many texts the list holds.
class LiteralSet {
 public:
  void add(std::string_view word) {
    if (word.empty()) return;
    std::uint32_t state = 0;
    for (const char character : word) {
      const auto byte = static_cast<unsigned char>(character);
      const std::uint32_t* next = find(state, byte);
      if (next == nullptr) {
        nodes_[state].next.emplace_back(byte, static_cast<std::uint32_t>(nodes_.size()));
        nodes_.emplace_back();
        state = static_cast<std::uint32_t>(nodes_.size() - 1);
      } else {
        state = *next;
      }
    }
    nodes_[state].terminal = true;
  }
  // Links every state to the longest proper suffix that is a state too; call once after add().
  // `linked` hears how many of the states are linked so far, of how many.
  void build(const std::function<void(std::size_t linked, std::size_t states)>& linked = nullptr) {
    std::vector<std::uint32_t> queue;
    for (const auto& [byte, child] : nodes_[0].next) queue.push_back(child);
    for (std::size_t index = 0; index < queue.size(); ++index) {
      if (linked && index % 65536 == 0) linked(index, nodes_.size());
      const std::uint32_t state = queue[index];
      for (const auto& [byte, child] : nodes_[state].next) {
        std::uint32_t fallback = nodes_[state].fail;
        while (fallback != 0 && find(fallback, byte) == nullptr) fallback = nodes_[fallback].fail;
        const std::uint32_t* target = find(fallback, byte);
        nodes_[child].fail = target != nullptr && *target != child ? *target : 0;
        nodes_[child].terminal = nodes_[child].terminal || nodes_[nodes_[child].fail].terminal;
        queue.push_back(child);
      }
    }
  }
  bool occursIn(std::string_view text) const {
    if (nodes_.size() == 1) return false;
    std::uint32_t state = 0;
    for (const char character : text) {
      const auto byte = static_cast<unsigned char>(character);
      while (state != 0 && find(state, byte) == nullptr) state = nodes_[state].fail;
      const std::uint32_t* next = find(state, byte);
      state = next != nullptr ? *next : 0;
      if (nodes_[state].terminal) return true;
    }
    return false;
  }

 private:
  struct Node {
    std::vector<std::pair<unsigned char, std::uint32_t>> next;
    std::uint32_t fail = 0;
    bool terminal = false;
  };
  const std::uint32_t* find(std::uint32_t state, unsigned char byte) const {
    for (const auto& [key, child] : nodes_[state].next)
      if (key == byte) return &child;
    return nullptr;
  }
  std::vector<Node> nodes_ = std::vector<Node>(1);
};

}  // namespace

std::chrono::milliseconds batchFilterBudget(std::size_t rows) {
  return text::RegexBudget::forTexts(rows);
}

namespace {

// Reports the run's progress as a share of the whole, at most every tenth of a second (and at the
// end), so that a long list or a big table is seen to move without its redraws costing the run.
class ProgressSteps {
 public:
  explicit ProgressSteps(const BatchProgress& progress) : progress_(progress) {}
  // `done` of `all` units of the stretch [from, to] of the whole run.
  void at(double from, double to, std::size_t done, std::size_t all) {
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    if (done < all && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    progress_(from + (to - from) * (all ? static_cast<double>(done) / static_cast<double>(all) : 1.0), 1.0);
  }

 private:
  const BatchProgress& progress_;
  std::chrono::steady_clock::time_point last_{};
};

// The run's stretches, as shares of the whole: the listed values read (to kListed), told apart into
// plain text and patterns (to kSorted), the pattern made (to kBuilt), then the rows searched.
constexpr double kListed = 0.15;
constexpr double kSorted = 0.2;
constexpr double kBuilt = 0.3;

}  // namespace

Table batchFilter(const Table& data, const Table& filter, std::optional<std::chrono::milliseconds> budget,
                  const BatchProgress& progress) {
  ProgressSteps steps(progress);
  steps.at(0, kBuilt, 0, 1);
  std::vector<std::string> alternatives = {"测试字段MMMMM"};
  LiteralSet literals;
  std::vector<const Column*> named;
  std::size_t listedCells = 0, readCells = 0;
  for (std::size_t c = 0; c < filter.columnCount(); ++c) listedCells += filter.column(c).size();
  std::unordered_set<std::string> seen;
  for (std::size_t c = 0; c < filter.columnCount(); ++c) {
    const Column& column = data.column(filter.name(c));
    for (std::size_t row = 0; row < column.size(); ++row) {
      const Cell cell = column.at(row);
      if (!cell.isNa() && !cell.isText()) {
        throw Error("批量筛选失败：列 '" + filter.name(c) + "' 含有非文本的值 " + table::messageForm(cell));
      }
    }
    named.push_back(&column);
    seen.clear();
    const Column& values = filter.column(c);
    for (std::size_t row = 0; row < values.size(); ++row) {
      steps.at(0, kListed, ++readCells, listedCells);
      const Cell value = values.at(row);
      if (value.isNa() || (value.isNumber() && value.asFloat() == 0)) continue;
      const std::string text = values.text(row);
      if (text.empty() || !seen.insert(text).second) continue;
      alternatives.push_back(text);
      literals.add(text);
      literals.add(asImportWrites(filter.name(c), text));
    }
  }
  // Every listed value is looked for as text already: the values of plain text need no pattern, and
  // the pattern of the others finds what the whole list's pattern finds beyond them.
  seen = {};
  steps.at(0, kListed, 1, 1);
  const std::vector<bool> plain = BatchPattern::plainTexts(alternatives);
  steps.at(kListed, kSorted, 1, 1);
  literals.add(alternatives.front());
  std::vector<std::string> patterns;
  // Where each value of the pattern stands in the listed values, counted from 1 (the first
  // alternative is the filter's own test field).
  std::vector<std::size_t> places;
  for (std::size_t index = 0; index < alternatives.size(); ++index) {
    if (plain[index]) continue;
    patterns.push_back(std::move(alternatives[index]));
    places.push_back(index);
  }
  alternatives.clear();
  literals.build([&steps](std::size_t linked, std::size_t states) { steps.at(kSorted, kBuilt, linked, states); });
  const BatchPattern pattern(std::move(patterns));
  steps.at(0, kBuilt, 1, 1);
  const text::RegexBudget runBudget(budget.value_or(batchFilterBudget(data.rowCount())));
  // A listed value selects a row when the pattern finds a match or the value is there as plain text.
  const auto selects = [&](const std::string& rowText, std::size_t row) {
    if (literals.occursIn(rowText)) return true;
    if (pattern.alternatives().empty()) return false;
    try {
      return pattern.contains(rowText, &runBudget);
    } catch (const text::RegexLimitError&) {
      const text::Alternatives::Culprit culprit = pattern.culprit(rowText);
      const std::string report =
          data.has("报告编码") && !data.column("报告编码").isNa(row) ? "报告编码为 " + data.text(row, data.position("报告编码")) + " 的行"
                                                                   : "第 " + std::to_string(row + 1) + " 行";
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(runBudget.allowance().count()) / 1000);
      const std::string cause =
          runBudget.spent() ? std::string("回溯过多，整次筛选用时超过 ") + seconds + " 秒" : "回溯过多，超出匹配限制";
      throw Error(pattern.describeCulprit(culprit, "值", places.front() == 0 ? 1 : 0, places) + "在" + report + "上" + cause +
                  (culprit.alone ? "，请简化或删去这个值" : "，请简化或删去其中的值"));
    }
  };

  std::vector<uint8_t> keep(data.rowCount(), 0);
  // One text column: each distinct cell is searched once.
  if (named.size() == 1 && named[0]->type() == table::ColumnType::Text) {
    const Column& column = *named[0];
    std::vector<int8_t> byCode(column.dictionary().size(), -1);
    const auto codes = column.codes();
    for (std::size_t row = 0; row < codes.size(); ++row) {
      const uint32_t code = codes[row];
      if (code == Column::kMissingCode) continue;
      if (byCode[code] < 0) {
        byCode[code] = selects("----" + std::string(column.dictionary().at(code)), row);
        steps.at(kBuilt, 1, row, codes.size());
      }
      keep[row] = static_cast<uint8_t>(byCode[code]);
    }
    Table out = data.filter(keep);
    out.resetRowLabels();
    steps.at(kBuilt, 1, 1, 1);
    return out;
  }
  // Rows with the same cells have the same row text: each combination is searched once.
  std::unordered_map<std::string, bool> searched;
  std::string rowText;
  std::string combination;
  for (std::size_t row = 0; row < data.rowCount(); ++row) {
    rowText.clear();
    combination.clear();
    bool complete = true;
    for (const Column* column : named) {
      if (column->isNa(row)) {
        complete = false;
        break;
      }
      if (column->type() == table::ColumnType::Text) {
        const uint32_t code = column->codes()[row];
        combination.append(reinterpret_cast<const char*>(&code), sizeof code);
      } else {
        combination.append(column->text(row)).push_back('\0');
      }
    }
    if (!complete) continue;
    auto [it, fresh] = searched.emplace(combination, false);
    if (fresh) {
      for (const Column* column : named) {
        rowText += "----";
        rowText += column->type() == table::ColumnType::Text ? std::string(column->textAt(row)) : column->text(row);
      }
      it->second = selects(rowText, row);
      steps.at(kBuilt, 1, row, data.rowCount());
    }
    keep[row] = it->second;
  }
  Table out = data.filter(keep);
  out.resetRowLabels();
  steps.at(kBuilt, 1, 1, 1);
  return out;
}

Table TOOLS_xuanze(const Table& data, const std::filesystem::path& workbook, const BatchProgress& progress) {
  // Reading the workbook is the first fifth of the run.
  if (progress) progress(0, 1);
  const Table filter = io::TableImport::table(workbook);
  return batchFilter(data, filter, std::nullopt, [&progress](double done, double all) {
    if (progress) progress(0.2 + 0.8 * done / all, 1);
  });
}

}  // namespace veltora::basicstats
