/*
 * Groups the rows that have all their keys, gives each occurring pair of row group and label
 * combination a small dense id, and aggregates the value columns by these ids on worker threads.
 * The results are then spread into a full grid in which untouched places stay missing. Totals run
 * the same aggregators again over other group numbers, so they come from rows and not from
 * finished cells. The crosstab is a pivot with one row-count block, reshaped into an ordinary
 * table where missing counts become 0.
 */
#include "core/table/pivot.h"

#include <cassert>
#include <exception>

#include "core/platform/error.h"
#include "core/platform/thread_pool.h"
#include "core/table/keys.h"

namespace veltora::table {

PivotResult pivot(const Table& table, const PivotRequest& request) {
  if (request.rows.empty()) throw Error("透视失败：没有指定行标签列");
  // Resolve every column first, so an unknown name fails before any work.
  std::vector<const Column*> keyColumns;
  for (const std::string& name : request.rows) keyColumns.push_back(&table.column(name));
  for (const std::string& name : request.labels) keyColumns.push_back(&table.column(name));
  std::vector<const Column*> valueColumns;
  // A row count without a column of its own borrows the first key column here, so this step never
  // looks up an empty name.
  for (const AggSpec& spec : request.values)
    valueColumns.push_back(spec.kind == Agg::Size && spec.column.empty() ? keyColumns[0] : &table.column(spec.column));

  // Work on the columns the pivot reads, and only on the rows that take part.
  std::vector<std::string> used = request.rows;
  // A column may be listed twice, as in a crosstab, where the label column is also the value
  // column. Lookups by name then find the first of two equal copies.
  used.insert(used.end(), request.labels.begin(), request.labels.end());
  for (const AggSpec& spec : request.values)
    if (!(spec.kind == Agg::Size && spec.column.empty())) used.push_back(spec.column);
  std::vector<uint32_t> taking;
  // One missing key is enough to leave a row out of the cells and the totals alike.
  for (size_t row = 0; row < table.rowCount(); ++row) {
    bool ok = true;
    for (const Column* c : keyColumns) ok = ok && !c->isNa(row);
    if (ok) taking.push_back(static_cast<uint32_t>(row));
  }
  Table part = table.select(used);
  // From here on row numbers mean positions in `part`, not in the caller's table. The copy is
  // skipped when every row takes part.
  if (taking.size() != table.rowCount()) part = part.take(taking);
  const size_t n = part.rowCount();

  PivotResult out;
  const GroupIndex rowGroups = groupRows(part, request.rows);
  out.rowKeys = rowGroups.keys;
  out.rowCount = rowGroups.groupCount;
  std::vector<uint32_t> labelOfRow(n, 0);
  // Without labels every row keeps label 0 and there is one label combination, so L is 1 and a
  // cell's index is simply its row group.
  if (request.labels.empty()) {
    out.labelCount = 1;
    out.labelKeys = Table(1);
  } else {
    GroupIndex labelGroups = groupRows(part, request.labels);
    out.labelKeys = labelGroups.keys;
    out.labelCount = labelGroups.groupCount;
    labelOfRow = std::move(labelGroups.groupOfRow);
  }
  const size_t L = out.labelCount;

  // Cells are sparse: only the combinations that occur are aggregated.
  keys::DenseIds cellIds(out.rowCount + L);
  std::vector<uint32_t> cellOfRow(n);
  std::vector<uint32_t> cellIndex;
  // Ids are handed out in order of first appearance, so an id equal to the size before the call is
  // a new one, and `cellIndex` grows in step with the ids. With L = 3, row group 2 and label 1
  // give index 2 * 3 + 1 = 7; if that is the first pair met, it gets id 0 and cellIndex[0] is 7.
  for (size_t row = 0; row < n; ++row) {
    const uint64_t index = static_cast<uint64_t>(rowGroups.groupOfRow[row]) * L + labelOfRow[row];
    const uint32_t before = cellIds.size();
    cellOfRow[row] = cellIds.idOf(index);
    if (cellOfRow[row] == before) cellIndex.push_back(static_cast<uint32_t>(index));
  }

  // Rows that count in totals: a value in every value column.
  std::vector<uint32_t> rowOfTotal, labelOfTotal, grandOfTotal;
  std::vector<uint8_t> rowTouched(out.rowCount, 0), labelTouched(L, 0);
  bool grandTouched = false;
  // With value columns a and b, a row holding a = 5 and no b still feeds the cell of a, but it
  // enters no total, not even the total of a. Totals can therefore differ from what the visible
  // cells suggest.
  if (request.totals) {
    std::vector<uint8_t> inTotals(n, 1);
    for (const AggSpec& spec : request.values) {
      // A plain row count reads no value column, so it cannot exclude a row from the totals.
      if (spec.kind == Agg::Size && spec.column.empty()) continue;
      const Column& c = part.column(spec.column);
      for (size_t row = 0; row < n; ++row)
        if (c.isNa(row)) inTotals[row] = 0;
    }
    // Rows outside the totals keep kNoGroup in all three vectors, while the others get their group
    // numbers below.
    rowOfTotal.assign(n, GroupIndex::kNoGroup);
    labelOfTotal.assign(n, GroupIndex::kNoGroup);
    grandOfTotal.assign(n, GroupIndex::kNoGroup);
    for (size_t row = 0; row < n; ++row) {
      if (!inTotals[row]) continue;
      rowOfTotal[row] = rowGroups.groupOfRow[row];
      labelOfTotal[row] = labelOfRow[row];
      grandOfTotal[row] = 0;
      // Remembers which totals cover at least one row, so that the others can be set to missing
      // later, whatever the aggregator returns for an empty group.
      rowTouched[rowOfTotal[row]] = labelTouched[labelOfTotal[row]] = 1;
      grandTouched = true;
    }
  }

  // The aggregations run on the worker threads: first one aggregator per value block, then each
  // block's cells and (with totals) its row, label and grand totals as separate tasks, each into its
  // own slots, so the result never depends on the thread count. Of several failures the one that
  // comes first when everything runs in order (block by block, each block's aggregator before its
  // aggregations) is reported.
  const size_t blocks = request.values.size();
  std::vector<std::unique_ptr<Aggregator>> aggregators(blocks);
  std::vector<std::exception_ptr> made(blocks);
  // Exceptions are stored per block and not thrown here, so the remaining blocks still run and the
  // choice of which error to report can wait until all are done.
  platform::parallelTasks(blocks, [&](size_t v) {
    try {
      const AggSpec& spec = request.values[v];
      // The first row-key column stands in for a plain row count, since it has the right number of
      // rows.
      const Column& values = spec.kind == Agg::Size && spec.column.empty() ? part.column(request.rows[0])
                                                                           : part.column(spec.column);
      aggregators[v] = makeAggregator(spec, values);
    } catch (...) {
      made[v] = std::current_exception();
    }
  });

  const size_t kinds = request.totals ? 4 : 1;  // cells, row totals, label totals, grand total
  // All result vectors get their full size before the tasks start, because tasks write to their
  // slots at the same time and a resize would move them.
  out.cells.resize(blocks);
  if (request.totals) {
    out.rowTotals.resize(blocks);
    out.labelTotals.resize(blocks);
    out.grandTotals.resize(blocks);
  }
  std::vector<std::exception_ptr> failed(blocks * kinds);
  platform::parallelTasks(blocks * kinds, [&](size_t task) {
    // Tasks are numbered block by block: with totals, task 6 is block 6 / 4 = 1 and kind 6 % 4 =
    // 2, its label totals.
    const size_t v = task / kinds;
    // No aggregator means that making it failed; that error is already held in `made`.
    if (!aggregators[v]) return;
    // With totals up to four tasks may use this one aggregator at once, so aggregate() must not
    // change state they share.
    const Aggregator& agg = *aggregators[v];
    try {
      switch (task % kinds) {
        case 0: {
          const std::vector<Cell> finished = agg.aggregate(cellOfRow, cellIds.size());
          // The grid starts out missing everywhere, and the loop fills in the combinations that
          // have rows, using `cellIndex` to turn an id back into a grid position.
          std::vector<Cell> cells(out.rowCount * L);
          for (size_t c = 0; c < finished.size(); ++c) cells[cellIndex[c]] = finished[c];
          out.cells[v] = std::move(cells);
          break;
        }
        case 1: {
          std::vector<Cell> rt = agg.aggregate(rowOfTotal, static_cast<uint32_t>(out.rowCount));
          for (size_t r = 0; r < rt.size(); ++r)
            if (!rowTouched[r]) rt[r] = Cell();
          out.rowTotals[v] = std::move(rt);
          break;
        }
        case 2: {
          std::vector<Cell> lt = agg.aggregate(labelOfTotal, static_cast<uint32_t>(L));
          for (size_t l = 0; l < lt.size(); ++l)
            if (!labelTouched[l]) lt[l] = Cell();
          out.labelTotals[v] = std::move(lt);
          break;
        }
        default:
          out.grandTotals[v] = grandTouched ? agg.aggregate(grandOfTotal, 1)[0] : Cell();
      }
    } catch (...) {
      failed[task] = std::current_exception();
    }
  });
  // Runs after all tasks have ended, so the error thrown depends on block and kind order and not
  // on which thread failed first.
  for (size_t v = 0; v < blocks; ++v) {
    if (made[v]) std::rethrow_exception(made[v]);
    for (size_t k = 0; k < kinds; ++k)
      if (failed[v * kinds + k]) std::rethrow_exception(failed[v * kinds + k]);
  }
  return out;
}

// The count names the label column, which every participating row has filled, so no row drops out
// of the totals and the margins agree with the cells.
Table crosstab(const Table& table, const std::vector<std::string>& rowColumns, const std::string& labelColumn,
               bool margins, const std::string& marginName) {
  PivotRequest request;
  request.rows = rowColumns;
  request.labels = {labelColumn};
  request.values = {AggSpec(labelColumn, Agg::Size)};
  request.totals = margins;
  const PivotResult p = pivot(table, request);
  const size_t rows = p.rowCount + (margins ? 1 : 0);
  auto count = [](const Cell& c) { return c.isMissing() ? 0 : c.asInt(); };

  // The row count of 0 is provisional: the first column appended sets it, including the extra
  // margin row.
  Table out(0);
  for (size_t k = 0; k < rowColumns.size(); ++k) {
    std::vector<Cell> cells;
    cells.reserve(rows);
    for (size_t r = 0; r < p.rowCount; ++r) cells.push_back(p.rowKeys.at(r, k));
    if (margins) cells.push_back(Cell::text(k == 0 ? marginName : ""));
    // With margins the column is rebuilt from cells, as the added text may not fit its type;
    // without them the key column keeps its type.
    out.append(rowColumns[k], margins ? Column::fromCells(cells) : p.rowKeys.column(k));
  }
  // Labels with the same text form stay separate columns of one name, because append does not
  // merge names.
  for (size_t l = 0; l < p.labelCount; ++l) {
    std::vector<int64_t> v(rows);
    for (size_t r = 0; r < p.rowCount; ++r) v[r] = count(p.cell(0, r, l));
    if (margins) v[p.rowCount] = count(p.labelTotals[0][l]);
    out.append(p.labelKeys.text(l, 0), Column::int64s(std::move(v)));
  }
  if (margins) {
    std::vector<int64_t> v(rows);
    for (size_t r = 0; r < p.rowCount; ++r) v[r] = count(p.rowTotals[0][r]);
    // When no row takes part the grand total is missing, and `count` turns it into 0.
    v[p.rowCount] = count(p.grandTotals[0]);
    out.append(marginName, Column::int64s(std::move(v)));
  }
  if (out.columnCount() == 0) out = Table(rows);
  return out;
}

}  // namespace veltora::table
