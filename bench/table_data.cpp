#include "bench/table_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "bench/random.h"

namespace veltora::bench {

table::Table makeDeviceTable(size_t rows, uint64_t seed) {
  using table::Column;
  using table::TextColumnBuilder;
  SplitMix rng(seed);
  const Zipf products(3000, 1.1), registrations(5000, 1.05), terms(400, 1.2);

  TextColumnBuilder code, product, registration, date, year, harm;
  std::vector<TextColumnBuilder> filler(34);
  for (auto* b : {&code, &product, &registration, &date, &year, &harm}) b->reserve(rows);
  const size_t fillerCardinality[] = {5, 12, 40, 300, 2000, 8, 25, 100, 1000, 5000, 3, 60};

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
      const size_t parts = 1 + rng.below(4);
      for (size_t k = 0; k < parts; ++k) {
        if (k) cell += ';';
        cell += numbered("伤害表现", terms.sample(rng), 3);
      }
      harm.append(cell);
    }
    for (size_t f = 0; f < filler.size(); ++f) {
      if (rng.uniform() < 0.05) {
        filler[f].appendMissing();
      } else {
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
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot write " + path);
  for (size_t c = 0; c < table.columnCount(); ++c) out << (c ? "," : "") << table.name(c);
  out << '\n';
  std::string line;
  for (size_t r = 0; r < table.rowCount(); ++r) {
    line.clear();
    for (size_t c = 0; c < table.columnCount(); ++c) {
      if (c) line += ',';
      const table::Column& col = table.column(c);
      if (!col.isMissing(r)) line += col.textAt(r);  // generated texts hold no comma or quote
    }
    line += '\n';
    out << line;
  }
}

}  // namespace veltora::bench
