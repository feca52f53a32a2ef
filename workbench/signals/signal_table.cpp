#include "workbench/signals/signal_table.h"

#include <utility>

#include "core/platform/error.h"
#include "core/table/aggregate.h"
#include "workbench/signals/measures.h"
#include "workbench/signals/signal_common.h"

namespace veltora::workbench {
namespace {

using table::Column;
using table::GroupIndex;
using table::Table;

constexpr uint32_t kNone = GroupIndex::kNoGroup;

void requireDistinctRoles(const std::vector<std::string>& roles) {
  for (size_t i = 0; i < roles.size(); ++i)
    for (size_t j = i + 1; j < roles.size(); ++j)
      if (roles[i] == roles[j]) throw Error("信号检测：列 '" + roles[i] + "' 不能同时用于两个角色");
}

// Reports per group: the distinct codes (codes sorted into buckets, a group counted once per code)
// or the rows with a code.
class ReportCounter {
 public:
  ReportCounter(const Table& df, const std::string& codeColumn, CountMode mode) : mode_(mode) {
    const Column& code = df.column(codeColumn);
    const size_t n = df.rowCount();
    if (mode == CountMode::Rows) {
      hasCode_.resize(n);
      for (size_t r = 0; r < n; ++r) {
        hasCode_[r] = !code.isNa(r);
        total_ += hasCode_[r];
      }
      return;
    }
    const GroupIndex codes = table::groupRows(df, {codeColumn});
    total_ = codes.groupCount;
    start_.assign(codes.groupCount + 1, 0);
    for (uint32_t g : codes.groupOfRow)
      if (g != kNone) ++start_[g + 1];
    for (size_t g = 0; g < codes.groupCount; ++g) start_[g + 1] += start_[g];
    rowsByCode_.resize(start_.back());
    std::vector<uint32_t> next(start_.begin(), start_.end() - 1);
    for (uint32_t r = 0; r < n; ++r)
      if (codes.groupOfRow[r] != kNone) rowsByCode_[next[codes.groupOfRow[r]]++] = r;
  }

  int64_t total() const { return total_; }

  std::vector<int64_t> count(const GroupIndex& groups) const {
    std::vector<int64_t> out(groups.groupCount, 0);
    if (mode_ == CountMode::Rows) {
      for (size_t r = 0; r < groups.groupOfRow.size(); ++r)
        if (groups.groupOfRow[r] != kNone && hasCode_[r]) ++out[groups.groupOfRow[r]];
      return out;
    }
    std::vector<uint32_t> lastCode(groups.groupCount, kNone);
    for (uint32_t c = 0; c + 1 < start_.size(); ++c) {
      for (uint32_t i = start_[c]; i < start_[c + 1]; ++i) {
        const uint32_t g = groups.groupOfRow[rowsByCode_[i]];
        if (g == kNone || lastCode[g] == c) continue;
        lastCode[g] = c;
        ++out[g];
      }
    }
    return out;
  }

 private:
  CountMode mode_;
  int64_t total_ = 0;
  std::vector<uint8_t> hasCode_;
  std::vector<uint32_t> start_;
  std::vector<uint32_t> rowsByCode_;
};

}  // namespace

Table countSignalPairs(const Table& df, const std::string& targetColumn, const std::string& categoryColumn,
                       const std::string& eventColumn, const std::string& codeColumn, CountMode mode) {
  requireDistinctRoles({targetColumn, categoryColumn, eventColumn, codeColumn});
  df.column(codeColumn);  // an unknown column fails before any counting
  const GroupIndex targets = table::groupRows(df, {targetColumn});
  const GroupIndex pairs = table::groupRows(df, {categoryColumn, eventColumn});
  const GroupIndex combos = table::groupRows(df, {targetColumn, categoryColumn, eventColumn});
  const ReportCounter counter(df, codeColumn, mode);
  const std::vector<int64_t> perTarget = counter.count(targets);
  const std::vector<int64_t> perPair = counter.count(pairs);
  const std::vector<int64_t> perCombo = counter.count(combos);

  std::vector<uint32_t> targetOf(combos.groupCount), pairOf(combos.groupCount);
  for (size_t r = 0; r < combos.groupOfRow.size(); ++r) {
    const uint32_t k = combos.groupOfRow[r];
    if (k == kNone) continue;
    targetOf[k] = targets.groupOfRow[r];
    pairOf[k] = pairs.groupOfRow[r];
  }
  const int64_t N = counter.total();
  const size_t n = combos.groupCount;
  std::vector<int64_t> a(n), b(n), c(n), d(n);
  for (size_t k = 0; k < n; ++k) {
    a[k] = perCombo[k];
    b[k] = perTarget[targetOf[k]] - a[k];
    c[k] = perPair[pairOf[k]] - a[k];
    d[k] = N - a[k] - b[k] - c[k];
  }
  Table out = combos.keys;
  out.append("a", Column::int64s(std::move(a)));
  out.append("b", Column::int64s(std::move(b)));
  out.append("c", Column::int64s(std::move(c)));
  out.append("d", Column::int64s(std::move(d)));
  return out;
}

SignalTable TOOLS_ROR_from_df(const Table& dfs, const std::string& target_column, const std::string& event_column,
                              const std::string& extra_event_column, const std::string& code_column,
                              const std::vector<std::string>& result_mode, const std::string& display_mode,
                              const std::string& count_mode) {
  Table source = dfs;
  std::string category = extra_event_column;
  if (category.empty()) {
    category = kNoCategoryColumn;
    table::TextColumnBuilder same;
    const uint32_t code = same.code(kNoCategoryValue);
    for (size_t r = 0; r < source.rowCount(); ++r) same.appendCode(code);
    source.assign(category, same.finish());
  }
  const CountMode mode = count_mode == "count" ? CountMode::Rows : CountMode::Distinct;
  const Table counts = countSignalPairs(source, target_column, category, event_column, code_column, mode);
  Table result = signals::selectSignals(TOOLS_ROR_STAT_0(counts), result_mode, false);
  signals::addGroupedTag(result, {target_column, event_column, category});
  if (display_mode == signals::kComparisonMode)
    result = signals::comparisonTable(result, {category, event_column}, target_column);
  return {std::move(result), std::move(source)};
}

}  // namespace veltora::workbench
