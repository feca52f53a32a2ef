/*
 * Turns rows of a column into one finished cell per group, and builds group-by tables and value
 * counts on top of that. makeAggregator binds a column to an Aggregator, which does the shared
 * preparation once (numeric conversion, codes or ranks) and then hands out states that read it by
 * row number. A result comes either from those states through consume, merge and finish, or from a
 * whole-column aggregate override that has to give the same cells. groupBy builds its aggregators
 * first, then has groupRows number the groups in key order, and finally appends one aggregated
 * column after another to the key table. countEqual and valueCounts work directly on a column and
 * use no states.
 */
#include "core/table/aggregate.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <exception>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "core/platform/error.h"
#include "core/platform/thread_pool.h"
#include "core/table/keys.h"

namespace veltora::table {

const char* aggName(Agg kind) {
  switch (kind) {
    case Agg::Count: return "count";
    case Agg::NUnique: return "nunique";
    case Agg::Sum: return "sum";
    case Agg::Mean: return "mean";
    case Agg::Median: return "median";
    case Agg::Std: return "std";
    case Agg::Min: return "min";
    case Agg::Max: return "max";
    case Agg::Size: return "size";
    case Agg::First: return "first";
    case Agg::Unique: return "unique";
    case Agg::Join: return "join";
    case Agg::ValueCounts: return "ValueCounts";
  }
  // With no default label above, compilers that warn about incomplete switches can point out an
  // enumerator that has no name yet. This line serves values outside the enumeration.
  return "?";
}

// An entry of groupOfRow must be kNoGroup or less than groupCount, because it indexes the states
// directly. Rows are fed in ascending order, and the states of all groups are alive at the same
// time.
std::vector<Cell> Aggregator::aggregate(std::span<const uint32_t> groupOfRow, uint32_t groupCount) const {
  std::vector<std::unique_ptr<AggState>> states(groupCount);
  // Groups that receive no rows need a state too, since finish is called on every slot below.
  for (auto& state : states) state = newState();
  for (size_t row = 0; row < groupOfRow.size(); ++row) {
    const uint32_t g = groupOfRow[row];
    if (g != GroupIndex::kNoGroup) states[g]->consume(static_cast<uint32_t>(row));
  }
  std::vector<Cell> out(groupCount);
  for (uint32_t g = 0; g < groupCount; ++g) out[g] = states[g]->finish();
  return out;
}

namespace {

// Being noreturn lets numericValues call this in a branch or as the last statement of a case
// without a return or break after it.
[[noreturn]] void notNumeric(const AggSpec& spec) {
  throw Error("列 '" + spec.column + "' 无法计算 " + aggName(spec.kind) + "：该列含有非数值的值");
}

// The values of a numeric column as doubles (NaN for missing); whether they are all whole numbers
// held as integers (Int64, Bool, or Object cells of those kinds).
struct NumericValues {
  // NaN is the one sign of a missing value here, so a NaN stored in a Float64 column is skipped
  // like a missing cell.
  std::vector<double> values;
  // Runs parallel to `values`. The slot of a missing cell holds 0, so readers must test `values`
  // for NaN before they use it.
  std::vector<int64_t> ints;  // filled when `whole`
  bool whole = false;
};

// Runs while an aggregator is being constructed, so an unsuitable column is refused before any row
// is consumed. The integers are kept beside the doubles because a double cannot hold every integer
// beyond 2^53 exactly.
NumericValues numericValues(const AggSpec& spec, const Column& column) {
  NumericValues out;
  const size_t n = column.size();
  switch (column.type()) {
    case ColumnType::Int64: {
      out.whole = true;
      out.ints.assign(column.int64s().begin(), column.int64s().end());
      out.values.resize(n);
      for (size_t i = 0; i < n; ++i) out.values[i] = static_cast<double>(out.ints[i]);
      return out;
    }
    case ColumnType::Bool: {
      out.whole = true;
      out.ints.resize(n);
      out.values.resize(n);
      for (size_t i = 0; i < n; ++i) {
        out.ints[i] = column.bools()[i];
        out.values[i] = static_cast<double>(out.ints[i]);
      }
      return out;
    }
    case ColumnType::Float64:
      out.values.assign(column.float64s().begin(), column.float64s().end());
      return out;
    case ColumnType::Object: {
      // Assumed until a float cell turns up, so a column of nothing but missing cells stays whole
      // and sums to the integer 0. For example 4, None, 6 gives ints 4, 0, 6 and values 4.0, NaN,
      // 6.0.
      out.whole = true;
      out.values.resize(n);
      out.ints.resize(n);
      for (size_t i = 0; i < n; ++i) {
        const Cell& c = column.cells()[i];
        if (c.isNa()) {
          out.values[i] = std::nan("");
          continue;
        }
        if (c.kind() == Cell::Kind::Float) {
          out.whole = false;
        } else if (c.kind() == Cell::Kind::Int || c.kind() == Cell::Kind::Bool) {
          out.ints[i] = c.asInt();
        } else {
          notNumeric(spec);
        }
        out.values[i] = c.asFloat();
      }
      // One float makes the whole column fractional: 1, 2.5 is summed from `values`, and the
      // integers collected so far are dropped.
      if (!out.whole) out.ints.clear();
      return out;
    }
    case ColumnType::Text:
      // A text column with no text at all (every cell missing) has nothing to refuse.
      for (size_t i = 0; i < n; ++i)
        if (!column.isMissing(i)) notNumeric(spec);
      // `whole` stays false here, so the sum of such a column is the floating-point 0, unlike an
      // Object column with nothing but missing cells.
      out.values.assign(n, std::nan(""));
      return out;
    case ColumnType::DateTime: notNumeric(spec);
  }
  return out;
}

// The cast is unchecked: both states must come from the same Aggregator. Sharing the class is not
// enough, because states hold row numbers and codes that have meaning only for that aggregator's
// column.
template <class State>
const State& same(const AggState& other) {
  return static_cast<const State&>(other);
}

// ---- Count, Size ----
class CountAgg : public Aggregator {
 public:
  CountAgg(const Column& column, bool size) : column_(column), size_(size) {}
  struct State : AggState {
    // A plain pointer, as in the other State types here: the aggregator has to outlive its states
    // and stay at the same address.
    const CountAgg* agg;
    int64_t n = 0;
    explicit State(const CountAgg* a) : agg(a) {}
    // Adds the truth value as 0 or 1. For Size the test stops at size_ and the cell is not looked
    // at.
    void consume(uint32_t row) override { n += agg->size_ || !agg->column_.isNa(row); }
    void merge(const AggState& o) override { n += same<State>(o).n; }
    Cell finish() const override { return Cell::integer(n); }
  };
  std::unique_ptr<AggState> newState() const override { return std::make_unique<State>(this); }
  // Same rule as State::consume with a bare counter per group, which avoids one heap allocation
  // and a virtual call per row. A change to what counts as present has to be made in both places.
  std::vector<Cell> aggregate(std::span<const uint32_t> groupOfRow, uint32_t groupCount) const override {
    std::vector<int64_t> counts(groupCount, 0);
    for (size_t row = 0; row < groupOfRow.size(); ++row) {
      const uint32_t g = groupOfRow[row];
      if (g != GroupIndex::kNoGroup && (size_ || !column_.isNa(row))) ++counts[g];
    }
    std::vector<Cell> out(groupCount);
    for (uint32_t g = 0; g < groupCount; ++g) out[g] = Cell::integer(counts[g]);
    return out;
  }

 private:
  Column column_;
  bool size_;
};

// ---- NUnique ----
class NUniqueAgg : public Aggregator {
 public:
  explicit NUniqueAgg(const Column& column) : f_(keys::factorize(column, false)) {}
  struct State : AggState {
    const NUniqueAgg* agg;
    // Holds duplicates until finish, which sorts and shrinks it in place; that is why it is
    // mutable. Removing duplicates loses nothing, so a state can still consume, merge or finish
    // again afterwards.
    mutable std::vector<uint32_t> codes;
    explicit State(const NUniqueAgg* a) : agg(a) {}
    void consume(uint32_t row) override {
      const uint32_t c = agg->f_.codes[row];
      if (c != keys::kNone) codes.push_back(c);
    }
    // Distinct counts cannot be added, since both sides may have seen the same value. The codes
    // are pooled instead: 1, 2 merged with 2, 3 finishes as 3, not 4.
    void merge(const AggState& o) override {
      const auto& other = same<State>(o).codes;
      codes.insert(codes.end(), other.begin(), other.end());
    }
    Cell finish() const override {
      std::sort(codes.begin(), codes.end());
      codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
      return Cell::integer(static_cast<int64_t>(codes.size()));
    }
  };
  std::unique_ptr<AggState> newState() const override { return std::make_unique<State>(this); }
  // Rows bucketed by group (counting sort), then each group's distinct codes counted with a
  // "last group that saw this code" array: linear and cache-friendly.
  std::vector<Cell> aggregate(std::span<const uint32_t> groupOfRow, uint32_t groupCount) const override {
    // After the prefix sum, group g owns codes[start[g]] up to but excluding codes[start[g + 1]].
    // Counting into slot g + 1 makes that work: groups 1, 0, 1 give 0, 1, 2 and then 0, 1, 3, so
    // group 0 has one slot and group 1 has two.
    std::vector<uint32_t> start(static_cast<size_t>(groupCount) + 1, 0);
    for (uint32_t g : groupOfRow)
      if (g != GroupIndex::kNoGroup) ++start[g + 1];
    for (uint32_t g = 0; g < groupCount; ++g) start[g + 1] += start[g];
    std::vector<uint32_t> codes(start.back());
    {
      // A moving copy of the start offsets. Advancing `start` itself would lose the bounds that
      // the counting loop needs.
      std::vector<uint32_t> fill(start.begin(), start.end() - 1);
      for (size_t row = 0; row < groupOfRow.size(); ++row) {
        const uint32_t g = groupOfRow[row];
        if (g != GroupIndex::kNoGroup) codes[fill[g]++] = f_.codes[row];
      }
    }
    // kNoGroup cannot equal a real g, so no code looks seen at first. Because groups are visited
    // one after another, a mark left by an earlier group simply differs from g and the array needs
    // no reset.
    std::vector<uint32_t> lastGroup(f_.count, GroupIndex::kNoGroup);
    std::vector<Cell> out(groupCount);
    for (uint32_t g = 0; g < groupCount; ++g) {
      int64_t distinct = 0;
      for (uint32_t i = start[g]; i < start[g + 1]; ++i) {
        const uint32_t c = codes[i];
        if (c == keys::kNone || lastGroup[c] == g) continue;
        lastGroup[c] = g;
        ++distinct;
      }
      out[g] = Cell::integer(distinct);
    }
    return out;
  }

 private:
  keys::Factorized f_;
};

// ---- Sum, Mean ----
struct KahanSum {
  double sum = 0, carry = 0;
  void add(double v) {
    const double y = v - carry;
    const double t = sum + y;
    carry = (t - sum) - y;
    sum = t;
  }
};

class SumMeanAgg : public Aggregator {
 public:
  // A whole-number column is read where it is (no value is ever missing there); any other is
  // converted once.
  SumMeanAgg(const AggSpec& spec, const Column& column, bool mean)
      : column_(column), mean_(mean) {
    // The other column types go through numericValues, which throws for text and date-times, so
    // construction is where an unsuitable column is reported.
    if (column.type() == ColumnType::Int64) {
      ints_ = column_.int64s();
    } else {
      values_ = numericValues(spec, column);
    }
  }
  struct State : AggState {
    const SumMeanAgg* agg;
    KahanSum sum;
    int64_t whole = 0;
    int64_t n = 0;
    explicit State(const SumMeanAgg* a) : agg(a) {}
    void consume(uint32_t row) override {
      // For an Int64 column values_ stays empty, so this branch has to return before the lookups
      // below.
      if (agg->isInt()) {
        ++n;
        whole += agg->ints_[row];
        return;
      }
      const double v = agg->values_.values[row];
      if (std::isnan(v)) return;
      ++n;
      // One branch is taken for the whole column, so a state fills either `whole` or `sum` and the
      // other stays 0. That lets merge add both without asking which is in use.
      if (agg->values_.whole) {
        whole += agg->values_.ints[row];
      } else {
        sum.add(v);
      }
    }
    void merge(const AggState& o) override {
      const State& other = same<State>(o);
      n += other.n;
      whole += other.whole;
      sum.add(other.sum.sum);
      // The other state's carry is an excess still contained in its sum, hence the minus sign.
      // Leaving this out would lose the precision it had gathered.
      sum.add(-other.sum.carry);
    }
    Cell finish() const override {
      // With no present value a sum is still 0, an integer or a floating-point number depending on
      // the column, while a mean has nothing to divide by and is missing. For 4, None, 6 the sum
      // is the integer 10 and the mean is 10 / 2 = 5.
      const bool wholeNumbers = agg->isInt() || agg->values_.whole;
      if (agg->mean_) {
        if (n == 0) return Cell();
        const double total = wholeNumbers ? static_cast<double>(whole) : sum.sum;
        return Cell::number(total / static_cast<double>(n));
      }
      return wholeNumbers ? Cell::integer(whole) : Cell::number(sum.sum);
    }
  };
  std::unique_ptr<AggState> newState() const override { return std::make_unique<State>(this); }

  // A whole-number column: one pass adding each row to its group, no state per group.
  std::vector<Cell> aggregate(std::span<const uint32_t> groupOfRow, uint32_t groupCount) const override {
    // Bool, Float64 and Object columns may need the NaN test or compensated sums, so they take the
    // one-state-per-group path.
    if (!isInt()) return Aggregator::aggregate(groupOfRow, groupCount);
    std::vector<int64_t> whole(groupCount, 0), n(groupCount, 0);
    for (size_t row = 0; row < groupOfRow.size(); ++row) {
      const uint32_t g = groupOfRow[row];
      if (g == GroupIndex::kNoGroup) continue;
      whole[g] += ints_[row];
      ++n[g];
    }
    std::vector<Cell> out(groupCount);
    for (uint32_t g = 0; g < groupCount; ++g) {
      if (!mean_) {
        out[g] = Cell::integer(whole[g]);
      } else if (n[g] > 0) {
        out[g] = Cell::number(static_cast<double>(whole[g]) / static_cast<double>(n[g]));
      }
    }
    return out;
  }

 private:
  bool isInt() const { return column_.type() == ColumnType::Int64; }
  Column column_;                // keeps the buffer of ints_ alive
  std::span<const int64_t> ints_;
  NumericValues values_;
  bool mean_;
};

// ---- Median ----
class MedianAgg : public Aggregator {
 public:
  MedianAgg(const AggSpec& spec, const Column& column) : values_(numericValues(spec, column)) {}
  struct State : AggState {
    const MedianAgg* agg;
    // Every present value is kept, because a median cannot be derived from the medians of parts.
    // finish reorders the values in place, which does not affect later calls.
    mutable std::vector<double> seen;
    explicit State(const MedianAgg* a) : agg(a) {}
    void consume(uint32_t row) override {
      const double v = agg->values_.values[row];
      if (!std::isnan(v)) seen.push_back(v);
    }
    void merge(const AggState& o) override {
      const auto& other = same<State>(o).seen;
      seen.insert(seen.end(), other.begin(), other.end());
    }
    Cell finish() const override {
      if (seen.empty()) return Cell();
      const size_t mid = seen.size() / 2;
      // A partial sort is enough: it puts the right value at mid, with nothing greater before it.
      // For 7, 1, 5, 3 mid is 2 and holds 5, the largest of the first two is 3, and the result is
      // (3 + 5) / 2 = 4.
      std::nth_element(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(mid), seen.end());
      const double upper = seen[mid];
      if (seen.size() % 2 == 1) return Cell::number(upper);
      const double lower = *std::max_element(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(mid));
      return Cell::number((lower + upper) / 2);
    }
  };
  std::unique_ptr<AggState> newState() const override { return std::make_unique<State>(this); }

 private:
  NumericValues values_;
};

// ---- Std (Welford, merged by Chan's formula) ----
class StdAgg : public Aggregator {
 public:
  StdAgg(const AggSpec& spec, const Column& column) : values_(numericValues(spec, column)) {}
  struct State : AggState {
    const StdAgg* agg;
    // m2 is the sum of squared distances from the current mean. n is a double so that the
    // divisions below are not integer ones.
    double n = 0, mean = 0, m2 = 0;
    explicit State(const StdAgg* a) : agg(a) {}
    void consume(uint32_t row) override {
      const double v = agg->values_.values[row];
      if (std::isnan(v)) return;
      n += 1;
      // The distance is taken before the mean moves and again after it; using one of them twice
      // would give a wrong m2. For 2, 4, 6 the mean goes 2, 3, 4 and m2 goes 0, 2, 8, so the
      // result is sqrt(8 / 2) = 2.
      const double delta = v - mean;
      mean += delta / n;
      m2 += delta * (v - mean);
    }
    void merge(const AggState& o) override {
      const State& b = same<State>(o);
      // Also prevents 0 / 0 when both states are empty. An empty state on this side needs no
      // special case: with n and mean at 0 the formulas yield the other state's numbers.
      if (b.n == 0) return;
      const double total = n + b.n;
      const double delta = b.mean - mean;
      // Uses the old n and mean, so it must come before they are updated. Merging 2, 4 (mean 3, m2
      // 2) with 6 gives delta 3, m2 2 + 9 · 2 · 1 / 3 = 8 and mean 3 + 3 / 3 = 4, as if consumed
      // in one run.
      m2 += b.m2 + delta * delta * n * b.n / total;
      mean += delta * b.n / total;
      n = total;
    }
    Cell finish() const override {
      if (n < 2) return Cell();
      return Cell::number(std::sqrt(m2 / (n - 1)));
    }
  };
  std::unique_ptr<AggState> newState() const override { return std::make_unique<State>(this); }

 private:
  NumericValues values_;
};

// ---- Min, Max (by the total order of values) ----
class ExtremeAgg : public Aggregator {
 public:
  // Ranks are computed once per distinct value and spread over the rows, so comparing two rows
  // later is an integer comparison whatever the column type. Missing rows carry kNone instead of a
  // rank.
  ExtremeAgg(const Column& column, bool max) : column_(column), max_(max) {
    const keys::Factorized f = keys::factorize(column, false);
    const std::vector<uint32_t> rank = keys::rankCodes(column, f);
    rowRank_.resize(column.size());
    for (size_t i = 0; i < rowRank_.size(); ++i)
      rowRank_[i] = f.codes[i] == keys::kNone ? keys::kNone : rank[f.codes[i]];
  }
  struct State : AggState {
    const ExtremeAgg* agg;
    // A row number, not a rank: finish needs the row to fetch the original cell, and offer looks
    // its rank up again.
    uint32_t best = keys::kNone;
    explicit State(const ExtremeAgg* a) : agg(a) {}
    void offer(uint32_t row) {
      const uint32_t r = agg->rowRank_[row];
      if (r == keys::kNone) return;
      if (best == keys::kNone) {
        best = row;
        return;
      }
      const uint32_t b = agg->rowRank_[best];
      // Strict comparisons keep the row already held when values are equal, so among equal values
      // consumed in row order the earliest one supplies the cell.
      if (agg->max_ ? r > b : r < b) best = row;
    }
    void consume(uint32_t row) override { offer(row); }
    void merge(const AggState& o) override {
      const State& other = same<State>(o);
      if (other.best != keys::kNone) offer(other.best);
    }
    Cell finish() const override { return best == keys::kNone ? Cell() : agg->column_.at(best); }
  };
  std::unique_ptr<AggState> newState() const override { return std::make_unique<State>(this); }

 private:
  Column column_;
  bool max_;
  std::vector<uint32_t> rowRank_;
};

// ---- First ----
class FirstAgg : public Aggregator {
 public:
  explicit FirstAgg(const Column& column) : column_(column) {}
  struct State : AggState {
    const FirstAgg* agg;
    uint32_t first = keys::kNone;
    explicit State(const FirstAgg* a) : agg(a) {}
    void consume(uint32_t row) override {
      // Comparing row numbers makes the result independent of the order in which rows are consumed
      // or states merged: row 7 gives way to row 3 even if 3 arrives later.
      if (!agg->column_.isNa(row) && (first == keys::kNone || row < first)) first = row;
    }
    void merge(const AggState& o) override {
      const uint32_t other = same<State>(o).first;
      if (other != keys::kNone && (first == keys::kNone || other < first)) first = other;
    }
    Cell finish() const override { return first == keys::kNone ? Cell() : agg->column_.at(first); }
  };
  std::unique_ptr<AggState> newState() const override { return std::make_unique<State>(this); }

 private:
  Column column_;
};

// ---- Unique ----
class UniqueAgg : public Aggregator {
 public:
  explicit UniqueAgg(const Column& column) : column_(column), f_(keys::factorize(column, true)) {}
  struct State : AggState {
    const UniqueAgg* agg;
    std::vector<std::pair<uint32_t, uint32_t>> firsts;  // (row, code)
    // Mirrors the codes in `firsts` so that a repeat is recognised without a search; the two must
    // be changed together.
    std::unordered_set<uint32_t> codes;
    explicit State(const UniqueAgg* a) : agg(a) {}
    void consume(uint32_t row) override {
      const uint32_t c = agg->f_.codes[row];
      if (codes.insert(c).second) firsts.emplace_back(row, c);
    }
    void merge(const AggState& o) override {
      for (const auto& [row, code] : same<State>(o).firsts) {
        if (codes.insert(code).second) {
          firsts.emplace_back(row, code);
        } else {
          // The value is known on both sides, so the earlier row has to win for the order of first
          // appearance to hold. With row 5 here and row 2 there, the entry becomes row 2.
          for (auto& entry : firsts)
            if (entry.second == code && row < entry.first) entry.first = row;
        }
      }
    }
    Cell finish() const override {
      auto sorted = firsts;
      // Pairs compare by row first, which restores row order after merges. The work is done on a
      // copy, so `firsts` is left as it was.
      std::sort(sorted.begin(), sorted.end());
      CellList items;
      items.reserve(sorted.size());
      for (const auto& entry : sorted) items.push_back(agg->column_.at(entry.first));
      return Cell::list(std::move(items));
    }
  };
  std::unique_ptr<AggState> newState() const override { return std::make_unique<State>(this); }

 private:
  Column column_;
  keys::Factorized f_;
};

// ---- Join ----
class JoinAgg : public Aggregator {
 public:
  JoinAgg(const Column& column, std::string separator) : column_(column), separator_(std::move(separator)) {}
  struct State : AggState {
    const JoinAgg* agg;
    mutable std::vector<uint32_t> rows;
    explicit State(const JoinAgg* a) : agg(a) {}
    void consume(uint32_t row) override { rows.push_back(row); }
    void merge(const AggState& o) override {
      const auto& other = same<State>(o).rows;
      rows.insert(rows.end(), other.begin(), other.end());
    }
    Cell finish() const override {
      // Merging appends the other state's rows at the end, so row order has to be restored before
      // joining. A group without rows yields an empty text, not a missing cell.
      std::sort(rows.begin(), rows.end());
      std::string out;
      for (size_t i = 0; i < rows.size(); ++i) {
        if (i) out += agg->separator_;
        out += agg->column_.text(rows[i]);
      }
      return Cell::text(std::move(out));
    }
  };
  std::unique_ptr<AggState> newState() const override { return std::make_unique<State>(this); }

 private:
  Column column_;
  std::string separator_;
};

// ---- ValueCounts ----
class ValueCountsAgg : public Aggregator {
 public:
  // Takes its own copy of the spec, because finish calls the splitter and uses the column name in
  // its message long after construction.
  ValueCountsAgg(const AggSpec& spec, const Column& column)
      : spec_(spec), column_(column), f_(keys::factorize(column, false)) {}
  struct Entry {
    uint32_t code;
    uint32_t firstRow;
    int64_t count;
  };
  struct State : AggState {
    const ValueCountsAgg* agg;
    std::vector<Entry> entries;
    std::unordered_map<uint32_t, uint32_t> index;  // code → entry
    explicit State(const ValueCountsAgg* a) : agg(a) {}
    // Shared by consume, with a count of 1, and merge, with a whole entry. Positions stored in
    // `index` stay valid because entries are appended and not removed or reordered; finish sorts a
    // copy.
    void add(uint32_t code, uint32_t row, int64_t count) {
      auto [it, fresh] = index.emplace(code, static_cast<uint32_t>(entries.size()));
      if (fresh) {
        entries.push_back({code, row, count});
      } else {
        Entry& e = entries[it->second];
        e.count += count;
        e.firstRow = std::min(e.firstRow, row);
      }
    }
    void consume(uint32_t row) override {
      const uint32_t c = agg->f_.codes[row];
      if (c != keys::kNone) add(c, row, 1);
    }
    void merge(const AggState& o) override {
      for (const Entry& e : same<State>(o).entries) add(e.code, e.firstRow, e.count);
    }
    Cell finish() const override {
      std::vector<Entry> sorted = entries;
      // firstRow breaks ties, so the order does not depend on how rows were spread over merged
      // states. Different codes have different first rows, which leaves no ties open.
      std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
        return a.count != b.count ? a.count > b.count : a.firstRow < b.firstRow;
      });
      CellMap out;
      if (!agg->spec_.splitter) {
        out.reserve(sorted.size());
        for (const Entry& e : sorted) out.emplace_back(agg->column_.at(e.firstRow), Cell::integer(e.count));
        return Cell::map(std::move(out));
      }
      // Parts are counted from the distinct values, each weighted by its count, so the splitter
      // runs once per distinct value and not once per row. With "b" three times and "a;b" twice,
      // split at the semicolon, b starts at 3, a enters with 2 and b rises to 5.
      std::unordered_map<std::string, size_t> partIndex;
      std::vector<std::string> parts;
      for (const Entry& e : sorted) {
        const Cell value = agg->column_.at(e.firstRow);
        // Whether the values are text is checked here and not in the constructor, so with a
        // splitter this error appears when a group is finished.
        if (!value.isText())
          throw Error("列 '" + agg->spec_.column + "' 无法拆分计数：值 " + messageForm(value) + " 不是文本");
        // The vector is reused for its storage; without clearing, a splitter that appends would
        // have the previous value's parts counted again.
        parts.clear();
        agg->spec_.splitter(value.asText(), parts);
        for (std::string& part : parts) {
          if (part.empty()) continue;
          // The key is copied from part here, before part is moved into the output cell below; the
          // order matters. A part that occurs twice in one value is counted twice: "a;a" seen 2
          // times gives a 4.
          auto [it, fresh] = partIndex.emplace(part, out.size());
          if (fresh) {
            out.emplace_back(Cell::text(std::move(part)), Cell::integer(e.count));
          } else {
            out[it->second].second = Cell::integer(out[it->second].second.asInt() + e.count);
          }
        }
      }
      // Totals are not sorted again: x three times, then y;z twice and z twice gives x 3, y 2, z 4
      // in that order.
      return Cell::map(std::move(out));
    }
  };
  std::unique_ptr<AggState> newState() const override { return std::make_unique<State>(this); }

 private:
  AggSpec spec_;
  Column column_;
  keys::Factorized f_;
};

}  // namespace

// Conversion, factorizing and ranking happen in the constructors called here, so this call can
// cost a pass over the whole column or more, and most type errors surface in it.
std::unique_ptr<Aggregator> makeAggregator(const AggSpec& spec, const Column& values) {
  switch (spec.kind) {
    case Agg::Count: return std::make_unique<CountAgg>(values, false);
    case Agg::Size: return std::make_unique<CountAgg>(values, true);
    case Agg::NUnique: return std::make_unique<NUniqueAgg>(values);
    case Agg::Sum: return std::make_unique<SumMeanAgg>(spec, values, false);
    case Agg::Mean: return std::make_unique<SumMeanAgg>(spec, values, true);
    case Agg::Median: return std::make_unique<MedianAgg>(spec, values);
    case Agg::Std: return std::make_unique<StdAgg>(spec, values);
    case Agg::Min: return std::make_unique<ExtremeAgg>(values, false);
    case Agg::Max: return std::make_unique<ExtremeAgg>(values, true);
    case Agg::First: return std::make_unique<FirstAgg>(values);
    case Agg::Unique: return std::make_unique<UniqueAgg>(values);
    case Agg::Join: return std::make_unique<JoinAgg>(values, spec.separator);
    case Agg::ValueCounts: return std::make_unique<ValueCountsAgg>(spec, values);
  }
  // Reached by a value that is no enumerator. A new enumerator needs its own case above, because
  // groupBy uses the result without testing it.
  return nullptr;
}

GroupIndex groupRows(const Table& table, const std::vector<std::string>& keyColumns) {
  if (keyColumns.empty()) throw Error("分组失败：没有指定分组列");
  const size_t n = table.rowCount();
  std::vector<const Column*> columns;
  for (const std::string& name : keyColumns) columns.push_back(&table.column(name));
  // Each key column is numbered and ranked on its own (on the worker threads), into its own slot.
  const size_t K = keyColumns.size();
  // The slots exist before the tasks start, so each task writes only to its own index k and no
  // lock is needed.
  std::vector<keys::Factorized> parts(K);
  std::vector<std::vector<uint32_t>> ranks(K);
  std::vector<std::exception_ptr> failed(K);
  platform::parallelTasks(K, [&](size_t k) {
    try {
      parts[k] = keys::factorize(*columns[k], false);
      ranks[k] = keys::rankCodes(*columns[k], parts[k]);
    } catch (...) {
      // Exceptions are parked per column and rethrown on the calling thread afterwards. When
      // several columns fail, the one listed first decides the error, whatever order the tasks ran
      // in.
      failed[k] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failed)
    if (failure) std::rethrow_exception(failure);
  std::vector<const keys::Factorized*> ptrs;
  for (const auto& p : parts) ptrs.push_back(&p);
  const keys::Factorized combined = keys::combine(ptrs, n);

  // Groups in ascending order of their key ranks, the first key column first: a stable counting
  // sort per key column, the last one first. Ranks are a permutation of each column's codes and
  // no two groups share all their codes, so this is the one order the comparison would give.
  std::vector<uint32_t> order(combined.count);
  std::iota(order.begin(), order.end(), 0);
  std::vector<uint32_t> sorted(combined.count), rankOf(combined.count);
  // Going from last key to first works because each pass keeps the order of equal ranks. Groups
  // with rank pairs (1,0), (0,1), (0,0) are ordered 0, 2, 1 by the second key and then 2, 1, 0 by
  // the first.
  for (size_t k = K; k-- > 0;) {
    const keys::Factorized& part = parts[k];
    std::vector<uint32_t> start(static_cast<size_t>(part.count) + 1, 0);
    for (uint32_t g = 0; g < combined.count; ++g) {
      // A group is represented by its first row, which must have a code in every key column, since
      // the code indexes ranks directly.
      rankOf[g] = ranks[k][part.codes[combined.firstRow[g]]];
      ++start[rankOf[g] + 1];
    }
    for (size_t r = 0; r < part.count; ++r) start[r + 1] += start[r];
    // Walks the groups in the order of the previous pass; walking them by number would discard the
    // sorting by the later keys.
    for (uint32_t g : order) sorted[start[rankOf[g]]++] = g;
    order.swap(sorted);
  }
  // The inverse of `order`: order says which group stands at place i, position says at which place
  // a group stands. For order 2, 0, 1 the positions of groups 0, 1, 2 are 1, 2, 0.
  std::vector<uint32_t> position(combined.count);
  std::vector<uint32_t> firstRows(combined.count);
  for (uint32_t i = 0; i < combined.count; ++i) {
    position[order[i]] = i;
    firstRows[i] = combined.firstRow[order[i]];
  }
  GroupIndex out;
  out.groupCount = combined.count;
  out.groupOfRow.resize(n);
  for (size_t row = 0; row < n; ++row)
    out.groupOfRow[row] = combined.codes[row] == keys::kNone ? GroupIndex::kNoGroup : position[combined.codes[row]];
  Table keysTable(0);
  // Key cells come from the first row of each group, so where equal keys are written differently,
  // such as 1 and 1.0, the earliest form is shown.
  for (size_t k = 0; k < keyColumns.size(); ++k) keysTable.append(keyColumns[k], columns[k]->take(firstRows));
  out.keys = std::move(keysTable);
  return out;
}

Table groupBy(const Table& table, const std::vector<std::string>& keyColumns,
              const std::vector<AggSpec>& aggregations) {
  std::vector<std::unique_ptr<Aggregator>> aggregators;
  for (const AggSpec& spec : aggregations) {
    // Checked before keyColumns[0] is read below. With no aggregations the loop does not run, and
    // groupRows reports the same error.
    if (keyColumns.empty()) throw Error("分组失败：没有指定分组列");
    // Size counts rows whatever they contain, so with no column named the first key column merely
    // supplies a column to bind to.
    const Column& values = spec.kind == Agg::Size && spec.column.empty() ? table.column(keyColumns[0])
                                                                         : table.column(spec.column);
    aggregators.push_back(makeAggregator(spec, values));
  }
  // Comes after the aggregators are made, so a column that cannot be aggregated is refused before
  // the cost of grouping.
  const GroupIndex groups = groupRows(table, keyColumns);
  Table out = groups.keys;
  for (size_t a = 0; a < aggregations.size(); ++a) {
    const std::vector<Cell> cells = aggregators[a]->aggregate(groups.groupOfRow, groups.groupCount);
    const AggSpec& spec = aggregations[a];
    std::string name = spec.output.empty() ? (spec.kind == Agg::Size ? "size" : spec.column) : spec.output;
    // A group's first, last, least or greatest date is still a date (withDateKind refuses the mark
    // to counts and sums).
    const DateKind kind = spec.column.empty() ? DateKind::None : table.column(spec.column).dateKind();
    out.append(std::move(name), Column::fromCells(cells).withDateKind(kind));
  }
  return out;
}

size_t countEqual(const Column& values, const Cell& value) {
  if (value.isNa()) return 0;
  size_t count = 0;
  const size_t rows = values.size();
  switch (values.type()) {
    case ColumnType::Text: {
      if (!value.isText()) return 0;
      const std::string_view wanted = value.asText();
      const auto codes = values.codes();
      const TextDictionary& dict = values.dictionary();
      // Find the code once, then count the codes.
      uint32_t code = Column::kMissingCode;
      for (uint32_t candidate = 0; candidate < dict.size(); ++candidate) {
        if (dict.at(candidate) == wanted) {
          code = candidate;
          break;
        }
      }
      // A text absent from the dictionary occurs in no cell. Returning here also matters for
      // correctness: going on would count the missing cells, which carry this very code.
      if (code == Column::kMissingCode) return 0;
      for (uint32_t cell : codes) count += cell == code;
      return count;
    }
    case ColumnType::Int64:
    case ColumnType::Float64:
    case ColumnType::Bool:
      // A value that is neither number nor boolean cannot equal a cell of these columns, so the
      // scan is skipped. The others go on to the cell-by-cell comparison, where 1 matches 1.0 and
      // True.
      if (!value.isNumber() && value.kind() != Cell::Kind::Bool) return 0;
      [[fallthrough]];
    default:
      for (size_t row = 0; row < rows; ++row)
        if (!values.isNa(row) && sameValue(values.at(row), value)) ++count;
      return count;
  }
}

Table valueCounts(const Table& table, std::string_view name) {
  const Column& column = table.column(name);
  const keys::Factorized f = keys::factorize(column, false);
  std::vector<int64_t> counts(f.count, 0);
  for (uint32_t c : f.codes)
    if (c != keys::kNone) ++counts[c];
  std::vector<uint32_t> order(f.count);
  std::iota(order.begin(), order.end(), 0);
  // Stability keeps equal counts in code order, which is what puts them in order of first
  // appearance: counts 2, 5, 2 give the order 1, 0, 2.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return counts[a] > counts[b]; });
  std::vector<uint32_t> rows(f.count);
  std::vector<int64_t> sortedCounts(f.count);
  for (uint32_t i = 0; i < f.count; ++i) {
    // Each value is shown as its first row holds it, and both vectors follow `order` so that
    // values and counts stay side by side.
    rows[i] = f.firstRow[order[i]];
    sortedCounts[i] = counts[order[i]];
  }
  Table out(0);
  out.append(std::string(name), column.take(rows));
  out.append("count", Column::int64s(std::move(sortedCounts)));
  return out;
}

}  // namespace veltora::table
