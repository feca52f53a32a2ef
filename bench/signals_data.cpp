/*
 * Generates the seeded report table in memory and copies it out as CSV or as a SQLite file. All
 * random choices come from one generator in a fixed sequence, so adding, dropping or moving a draw
 * changes the rows after it. Both writers take the columns in the order in which makeSignalTable
 * appends them.
 */
#include "bench/signals_data.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "bench/random.h"

namespace veltora::bench {
namespace {

constexpr size_t kProducts = 2000;
constexpr size_t kTerms = 3000;
constexpr size_t kClasses = 27;

}  // namespace

table::Table makeSignalTable(size_t rows, uint64_t seed) {
  SplitMix rng(seed);
  const Zipf products(kProducts, 0.8), terms(kTerms, 0.9);
  std::vector<std::string> productNames, termNames, classNames;
  for (size_t i = 0; i < kProducts; ++i) productNames.push_back(numbered("产品", i, 4));
  for (size_t i = 0; i < kTerms; ++i) termNames.push_back(numbered("事件", i, 4));
  for (size_t i = 0; i < kClasses; ++i) classNames.push_back(numbered("系统器官分类", i, 2));
  // Each term gets its class once, before any row is made, so a PT never appears under two SOCs.
  std::vector<size_t> classOf(kTerms);
  for (size_t i = 0; i < kTerms; ++i) classOf[i] = rng.below(kClasses);

  table::TextColumnBuilder code, product, pt, soc, role;
  // Each report adds at least one row, so the loop ends; the inner row test may cut the last
  // report short to stop at exactly the requested count.
  for (size_t report = 0; code.rows() < rows; ++report) {
    const std::string id = numbered("R", report, 7);
    const size_t events = 1 + rng.below(3);
    const bool twoProducts = rng.uniform() < 0.03;
    const bool noProduct = rng.uniform() < 0.005;
    const size_t first = products.sample(rng), second = products.sample(rng);
    const char* relation = rng.uniform() < 0.8 ? "PS" : "SS";
    for (size_t p = 0; p < (twoProducts ? 2u : 1u); ++p) {
      for (size_t e = 0; e < events && code.rows() < rows; ++e) {
        // Terms are drawn anew for each row and may repeat within a report, so row counts can
        // exceed distinct report counts.
        const size_t term = terms.sample(rng);
        code.append(id);
        if (noProduct) {
          product.appendMissing();
        } else {
          product.append(productNames[p == 0 ? first : second]);
        }
        pt.append(termNames[term]);
        soc.append(classNames[classOf[term]]);
        role.append(relation);
      }
    }
  }
  table::Table t(code.rows());
  t.append("报告编码", code.finish());
  t.append("产品名称", product.finish());
  t.append("PT", pt.finish());
  t.append("SOC", soc.finish());
  t.append("关联性", role.finish());
  return t;
}

// Cells are written without quoting, so names must hold no commas, quotes or line breaks.
void writeSignalCsv(const table::Table& t, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot write " + path);
  for (size_t c = 0; c < t.columnCount(); ++c) out << (c ? "," : "") << t.name(c);
  out << "\n";
  for (size_t r = 0; r < t.rowCount(); ++r) {
    for (size_t c = 0; c < t.columnCount(); ++c) {
      if (c) out << ",";
      if (!t.column(c).isMissing(r)) out << t.column(c).textAt(r);
    }
    out << "\n";
  }
}

void writeSignalDatabase(const table::Table& t, const std::string& path) {
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create " + path);
  auto exec = [&](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
  };
  exec("CREATE TABLE table1 (报告编码 TEXT, 产品名称 TEXT, PT TEXT, SOC TEXT, 关联性 TEXT)");
  // One transaction spans all inserts; otherwise SQLite would commit each row separately, which is
  // far slower.
  exec("BEGIN");
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO table1 VALUES (?, ?, ?, ?, ?)", -1, &stmt, nullptr);
  for (size_t r = 0; r < t.rowCount(); ++r) {
    for (size_t c = 0; c < 5; ++c) {
      const table::Column& column = t.column(c);
      if (column.isMissing(r)) {
        // Bindings survive sqlite3_reset, so without this the previous row's value would be
        // inserted again.
        sqlite3_bind_null(stmt, static_cast<int>(c + 1));
      } else {
        const std::string_view v = column.textAt(r);
        sqlite3_bind_text(stmt, static_cast<int>(c + 1), v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      }
    }
    sqlite3_step(stmt);
    // A stepped statement must be reset before new values can be bound.
    sqlite3_reset(stmt);
  }
  // Finalized before closing, because sqlite3_close refuses while a statement is still open.
  sqlite3_finalize(stmt);
  exec("COMMIT");
  sqlite3_close(db);
}

}  // namespace veltora::bench
