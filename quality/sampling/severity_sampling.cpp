/*
 * Turns typed sample sizes into row positions drawn at random from the working table. Control runs
 * from sampleBySeverity, which sorts rows into classes, through Tdoing, which may split a class by
 * object value, to get_ori1, which settles how many rows to take. One random engine is passed by
 * reference through every step, so each draw depends on those before it, and the order of classes
 * and groups affects the result. reportsWithoutObject and withoutObjectNote cover the rows whose
 * group value is missing.
 */
#include "quality/sampling/severity_sampling.h"

#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "core/platform/error.h"
#include "core/table/cell.h"
#include "core/text/excerpt.h"

namespace veltora::quality {

namespace {

// k distinct positions of `rows` in random order (partial Fisher–Yates).
std::vector<std::uint32_t> drawDistinct(std::vector<std::uint32_t> rows, std::size_t k, std::mt19937_64& random) {
  // Capping k keeps i inside the vector; with no rows the loop is skipped, so rows.size() - 1 is
  // not evaluated on an empty vector.
  k = std::min(k, rows.size());
  for (std::size_t i = 0; i < k; ++i) {
    // Slots before i are already settled, so picking from i onwards means no position is taken
    // twice.
    std::uniform_int_distribution<std::size_t> pick(i, rows.size() - 1);
    std::swap(rows[i], rows[pick(random)]);
  }
  rows.resize(k);
  return rows;
}

}  // namespace

SampleSize parseSampleSize(const std::string& text, const std::string& label) {
  const auto refuse = [&]() -> SampleSize { throw Error(label + "不是有效的抽样数量或比例：" + text::boundedExcerpt(text)); };
  std::size_t begin = text.find_first_not_of(" \t\r\n");
  std::size_t end = text.find_last_not_of(" \t\r\n");
  if (begin == std::string::npos) return refuse();
  const std::string number = text.substr(begin, end - begin + 1);
  // Decimal numbers only: sign, digits, point, exponent (no "inf", "nan" or hexadecimal forms).
  for (char ch : number) {
    if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '+' || ch == '-' || ch == 'e' || ch == 'E')) return refuse();
  }
  char* stop = nullptr;
  const double value = std::strtod(number.c_str(), &stop);
  // The character filter still lets through texts such as "1-2" or "e"; strtod stops before their
  // end, which refuses them here.
  if (stop != number.c_str() + number.size() || !std::isfinite(value) || value < 0) return refuse();
  SampleSize size;
  // Exactly 1 is a fraction, so "1" means all rows and not one report; "2" is a count and "1.5" is
  // refused.
  if (value > 1) {
    // The upper bound keeps the value within the range where a double holds every whole number
    // exactly, so the cast loses nothing.
    if (value != std::floor(value) || value > 1e15) return refuse();
    size.count = true;
    size.reports = static_cast<std::size_t>(value);
  } else {
    size.fraction = value;
  }
  return size;
}

// `rows` must not repeat a position: the extra draw below relies on undrawn positions being left
// over.
std::vector<std::uint32_t> get_ori1(const std::vector<std::uint32_t>& rows, const SampleSize& size, SamplingMode mode,
                                    std::mt19937_64& random) {
  if (size.count) {
    if (rows.size() < size.reports) return rows;
    return drawDistinct(rows, size.reports, random);
  }
  const double product = size.fraction * static_cast<double>(rows.size());
  // Half-even example: 0.25 of 10 rows is 2.5 and gives 2, while 0.75 of 10 is 7.5 and gives 8.
  const auto k = static_cast<std::size_t>(table::roundHalfEven(product, 0));
  std::vector<std::uint32_t> drawn = drawDistinct(rows, k, random);
  // Rounding down earns one more row: 0.1 of 3 rows is 0.3, k is 0, and one row is still drawn, so
  // a small group is represented under any fraction above 0. The size check ensures `rest` is not
  // empty.
  if (mode == SamplingMode::MaxCoverage && product > static_cast<double>(k) && drawn.size() < rows.size()) {
    // One further row from those not drawn.
    std::vector<std::uint32_t> rest;
    std::unordered_map<std::uint32_t, bool> inDraw;
    for (std::uint32_t row : drawn) inDraw[row] = true;
    for (std::uint32_t row : rows) {
      if (!inDraw.count(row)) rest.push_back(row);
    }
    std::uniform_int_distribution<std::size_t> pick(0, rest.size() - 1);
    drawn.push_back(rest[pick(random)]);
  }
  return drawn;
}

std::vector<std::uint32_t> Tdoing(const table::Table& working, const std::vector<std::uint32_t>& rows,
                                  const SampleSize& size, const std::string& group_by, SamplingMode mode,
                                  std::mt19937_64& random) {
  if (mode == SamplingMode::OverallRandom) return get_ori1(rows, size, mode, random);
  const table::Column& objects = working.column(group_by);
  // Hash map iteration order is unspecified, so the first-seen order is kept apart to make draws
  // repeatable for the same engine state.
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<std::uint32_t>> byObject;
  for (std::uint32_t row : rows) {
    if (objects.isNa(row)) continue;
    const std::string value = objects.text(row);
    auto [entry, fresh] = byObject.try_emplace(value);
    if (fresh) order.push_back(value);
    entry->second.push_back(row);
  }
  std::vector<std::uint32_t> sample;
  for (const std::string& value : order) {
    // The size applies to each group separately: a count of 5 over three large groups yields 15
    // rows.
    const std::vector<std::uint32_t> drawn = get_ori1(byObject[value], size, mode, random);
    sample.insert(sample.end(), drawn.begin(), drawn.end());
  }
  return sample;
}

std::vector<std::uint32_t> sampleBySeverity(const table::Table& working, const ClassSizes& sizes,
                                            const std::string& group_by, SamplingMode mode, std::mt19937_64& random) {
  if (!working.has("伤害")) throw Error(table::missingColumnMessage("伤害"));
  if (!working.has(group_by)) throw Error(table::missingColumnMessage(group_by));
  // The index here also selects the entry in `sizes`, so both must keep the same order.
  static const char* const kClasses[] = {"其他", "严重伤害", "死亡"};
  const table::Column& harm = working.column("伤害");
  std::vector<int> classOrder;
  std::array<std::vector<std::uint32_t>, 3> classRows;
  for (std::size_t row = 0; row < working.rowCount(); ++row) {
    if (harm.isNa(row) || !harm.at(row).isText()) continue;
    const std::string value = harm.text(row);
    for (int c = 0; c < 3; ++c) {
      if (value != kClasses[c]) continue;
      // Must run before the push below, since an empty list is what marks the first row of a
      // class.
      if (classRows[c].empty()) classOrder.push_back(c);
      classRows[c].push_back(static_cast<std::uint32_t>(row));
    }
  }
  std::vector<std::uint32_t> sampled;
  for (int c : classOrder) {
    const std::vector<std::uint32_t> drawn = Tdoing(working, classRows[c], sizes[c], group_by, mode, random);
    sampled.insert(sampled.end(), drawn.begin(), drawn.end());
  }
  return sampled;
}

std::vector<std::uint32_t> reportsWithoutObject(const table::Table& working, const std::string& group_by) {
  if (!working.has("伤害")) throw Error(table::missingColumnMessage("伤害"));
  if (!working.has(group_by)) throw Error(table::missingColumnMessage(group_by));
  const table::Column& harm = working.column("伤害");
  const table::Column& objects = working.column(group_by);
  std::vector<std::uint32_t> rows;
  for (std::size_t row = 0; row < working.rowCount(); ++row) {
    // Uses the same text-only test on the severity cell as sampleBySeverity, so both recognise the
    // same reports.
    if (!objects.isNa(row) || harm.isNa(row) || !harm.at(row).isText()) continue;
    const std::string value = harm.text(row);
    if (value == "其他" || value == "严重伤害" || value == "死亡") rows.push_back(static_cast<std::uint32_t>(row));
  }
  return rows;
}

std::string withoutObjectNote(std::size_t reports, std::size_t drawn, const std::string& group_by, SamplingMode mode) {
  if (reports == 0) return {};
  const std::string head = "另有 " + std::to_string(reports) + " 份报告没有评估对象（“" + group_by + "”为空），";
  if (mode == SamplingMode::MaxCoverage) return head + "未参与抽样。";
  return head + "其中 " + std::to_string(drawn) + " 份被抽中，抽样情况分布中只计入合计行。";
}

}  // namespace veltora::quality
