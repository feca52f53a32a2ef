/*
 * Builds three tables of generated cells and writes a table out as CSV. Two builders compute each
 * cell from row and column position alone, while makeDeviceTable draws from one seeded generator
 * shared by its columns, so the order of its draws is part of its output. Each builder fills whole
 * columns first and then appends them under their names, and that append order becomes the field
 * order of the CSV.
 */
#include "bench/table_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "bench/random.h"

namespace veltora::bench {

table::Table makeValueTab(size_t rows) {
  using table::Cell;
  using table::Column;
  std::vector<int64_t> counts(rows), dates(rows);
  std::vector<double> gapped(rows), shares(rows), ratios(rows);
  std::vector<Cell> mixed(rows);
  std::vector<std::string> codes(rows), numbers(rows), lots(rows), words(rows);
  for (size_t i = 0; i < rows; ++i) {
    counts[i] = static_cast<int64_t>(i % 200'000);
    // Rows 0, 7, 14 and so on are missing, and row 1 holds 3821601; values keep seven digits up to
    // row 2821602.
    gapped[i] = i % 7 == 0 ? std::nan("") : static_cast<double>(3'821'602 - i);
    shares[i] = static_cast<double>(i % 500) / 7;
    // Adding 3 keeps the divisor above zero; row 0 gives 1/3.
    ratios[i] = 1.0 / static_cast<double>(i + 3);
    // Multiples of 11 alternate between even and odd, so row 0 gets "不详", row 11 "-" and row 22
    // "不详" again.
    mixed[i] = i % 11 == 0 ? Cell::text(i % 2 ? "-" : "不详") : Cell::integer(3'821'602 - static_cast<int64_t>(i));
    // 1461 days are four years with one leap day. Days are added in seconds and then scaled to
    // nanoseconds; the largest result, about 1.77e18, fits int64.
    dates[i] = (1'640'995'200 + static_cast<int64_t>(i % 1461) * 86'400) * 1'000'000'000;
    codes[i] = std::to_string(3'201'002'022'000'000 + i);
    numbers[i] = (i % 3 ? "国械注准2015346" : "苏械注准2017266") + std::to_string(1000 + i % 9000);
    // 97 and 50 share no factor, so a lot number first repeats after 4850 rows.
    lots[i] = "B" + std::to_string(2201 + i % 97) + "-" + std::to_string(i % 50);
    words[i] = i % 2 ? "患者使用后出现皮疹" : "无";
  }
  table::Table tab(rows);
  tab.append("计数", Column::int64s(std::move(counts)));
  tab.append("一般", Column::float64s(std::move(gapped)));
  tab.append("构成比", Column::float64s(std::move(shares)));
  tab.append("比值", Column::float64s(std::move(ratios)));
  tab.append("严重", Column::objects(std::move(mixed)));
  tab.append("报告日期", Column::datetimes(std::move(dates)));
  tab.append("报告编码", Column::texts(codes));
  tab.append("注册证编号", Column::texts(numbers));
  tab.append("产品批号", Column::texts(lots));
  tab.append("描述", Column::texts(words));
  return tab;
}

table::Table makeDecimalTab(size_t rows) {
  table::Table tab(rows);
  for (int c = 0; c < 10; ++c) {
    std::vector<double> values(rows);
    // Scales run from 0.0001 in the first column to 100000 in the tenth. Adding c staggers
    // divisors and missing cells: c = 4 has 1/7 in row 0 and its first missing cell in row 93.
    const double scale = std::pow(10.0, c - 4);
    for (size_t i = 0; i < rows; ++i)
      values[i] = (i + static_cast<size_t>(c)) % 97 == 0 ? std::nan("") : scale / static_cast<double>(i + 3 + static_cast<size_t>(c));
    tab.append("比值" + std::to_string(c + 1), table::Column::float64s(std::move(values)));
  }
  return tab;
}

table::Table makeDeviceTable(size_t rows, uint64_t seed) {
  using table::Column;
  using table::TextColumnBuilder;
  SplitMix rng(seed);
  const Zipf products(3000, 1.1), registrations(5000, 1.05), terms(400, 1.2);

  TextColumnBuilder code, product, registration, date, year, harm;
  std::vector<TextColumnBuilder> filler(34);
  for (auto* b : {&code, &product, &registration, &date, &year, &harm}) b->reserve(rows);
  const size_t fillerCardinality[] = {5, 12, 40, 300, 2000, 8, 25, 100, 1000, 5000, 3, 60};

  // Advances only when a new report starts, so the numbers have no gaps; continuing rows reuse
  // lastCode.
  size_t nextReport = 0;
  std::string lastCode;
  std::string cell;
  for (size_t row = 0; row < rows; ++row) {
    // 15 % of rows continue the previous report (several devices or reactions in one report).
    if (row == 0 || rng.uniform() >= 0.15) lastCode = numbered("R", 20190000000 + nextReport++, 11);
    code.append(lastCode);
    const size_t p = products.sample(rng);
    product.append(numbered("器械产品", p, 4));
    registration.append(numbered("国械注准20", 100000 + registrations.sample(rng), 6));
    const int y = 2019 + static_cast<int>(rng.below(6));
    const int m = 1 + static_cast<int>(rng.below(12));
    // Stopping at day 28 makes every month and day pair a real date.
    const int d = 1 + static_cast<int>(rng.below(28));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    date.append(buf);
    std::snprintf(buf, sizeof buf, "%04d", y);
    year.append(buf);
    if (rng.uniform() < 0.03) {
      harm.appendMissing();
    } else {
      cell.clear();
      // Terms are drawn independently, so one cell can name the same term twice.
      const size_t parts = 1 + rng.below(4);
      for (size_t k = 0; k < parts; ++k) {
        if (k) cell += ';';
        cell += numbered("伤害表现", terms.sample(rng), 3);
      }
      harm.append(cell);
    }
    for (size_t f = 0; f < filler.size(); ++f) {
      // A filled cell draws again for its value, so changing this share or the number of fillers
      // alters later rows under the same seed.
      if (rng.uniform() < 0.05) {
        filler[f].appendMissing();
      } else {
        // The 12 cardinalities cycle over the 34 columns: f = 12 and f = 24 use 5 again, as f = 0
        // does.
        filler[f].append(numbered("值", rng.below(fillerCardinality[f % 12]), 4));
      }
    }
  }
  table::Table t(0);
  t.append("报告编码", code.finish());
  t.append("产品名称", product.finish());
  t.append("注册证编号", registration.finish());
  t.append("报告日期", date.finish());
  t.append("年份", year.finish());
  t.append("伤害表现", harm.finish());
  for (size_t f = 0; f < filler.size(); ++f) t.append(numbered("字段", f + 1, 2), filler[f].finish());
  return t;
}

void writeCsv(const table::Table& table, const std::string& path) {
  // Binary mode keeps '\n' from becoming CR LF on Windows.
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot write " + path);
  for (size_t c = 0; c < table.columnCount(); ++c) out << (c ? "," : "") << table.name(c);
  out << '\n';
  std::string line;
  for (size_t r = 0; r < table.rowCount(); ++r) {
    line.clear();
    for (size_t c = 0; c < table.columnCount(); ++c) {
      // The comma precedes the missing test, so an empty cell keeps its place: a, missing, b
      // becomes a,,b.
      if (c) line += ',';
      const table::Column& col = table.column(c);
      if (!col.isMissing(r)) line += col.textAt(r);  // generated texts hold no comma or quote
    }
    line += '\n';
    out << line;
  }
}

}  // namespace veltora::bench
