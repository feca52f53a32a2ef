/*
 * Sorts, de-duplicates, stacks, joins, splits, summarises and accumulates tables, returning each
 * result as a table or column of its own. Sorting and joining first turn cell values into small
 * integer codes through the keys helpers, so that rows are ordered or matched by integer and not
 * by value. Sorting, de-duplication, joins and splits then build lists of row positions, and the
 * output columns are gathered by those lists at the end. Helpers in the unnamed namespaces rely on
 * their callers for preconditions such as a sample that is not empty.
 */
#include "core/table/ops.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <exception>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "core/platform/error.h"
#include "core/platform/thread_pool.h"
#include "core/table/aggregate.h"
#include "core/table/keys.h"

namespace veltora::table {

namespace {

// Per-row sort ranks of one column: ascending value order, NA after every value.
std::vector<uint32_t> rowRanks(const Column& column, bool ascending, uint32_t& distinct) {
  // NA is not asked for as a value, so the codes cover present values only and NA can be given its
  // own rank below.
  const keys::Factorized f = keys::factorize(column, false);
  const std::vector<uint32_t> rank = keys::rankCodes(column, f);
  // Handed back so that the caller can size a bit field: the ranks returned lie in 0..distinct,
  // with distinct itself kept for NA.
  distinct = f.count;
  std::vector<uint32_t> out(column.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t c = f.codes[i];
    if (c == keys::kNone) {
      out[i] = f.count;
    } else {
      // Descending mirrors the ranks: with 3 distinct values 0, 1, 2 become 2, 1, 0, while NA
      // stays at 3 and so comes last either way. Equal values still share a rank, so a stable sort
      // keeps their row order; reversing a finished ascending order would flip it.
      out[i] = ascending ? rank[c] : f.count - 1 - rank[c];
    }
  }
  return out;
}

std::vector<uint32_t> identity(size_t n) {
  std::vector<uint32_t> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

// Row positions ordered by `keys` (each below 2^bits), equal keys in row order: least-significant
// digit radix passes of up to 11 bits, each a stable counting sort.
std::vector<uint32_t> stableRadixOrder(const std::vector<uint64_t>& keys, unsigned bits) {
  constexpr unsigned kDigitBits = 11;
  const size_t n = keys.size();
  std::vector<uint32_t> order = identity(n);
  std::vector<uint32_t> next(n);
  std::vector<uint32_t> start;
  for (unsigned shift = 0; shift < bits; shift += kDigitBits) {
    // The last digit may be narrower: 25 bits are taken as 11, 11 and 3.
    const unsigned width = std::min(kDigitBits, bits - shift);
    const uint64_t mask = (uint64_t{1} << width) - 1;
    start.assign((size_t{1} << width) + 1, 0);
    // Counts go one slot up, so that after the running sum start[d] is the number of rows with a
    // smaller digit, which is where digit d begins.
    for (size_t row = 0; row < n; ++row) ++start[((keys[row] >> shift) & mask) + 1];
    // A digit every key shares leaves the order as it is.
    if (std::find(start.begin(), start.end(), n) != start.end()) continue;
    for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    // Walks the rows in the order the previous pass left, not by row number. This makes each pass
    // stable, so sorting by a higher digit keeps the arrangement by the lower ones among equals.
    for (const uint32_t row : order) next[start[(keys[row] >> shift) & mask]++] = row;
    order.swap(next);
  }
  return order;
}

}  // namespace

// The first key counts most and ties keep table order. Each key column is reduced to integer
// ranks, which are packed into one 64-bit number for the radix sort or, when they do not fit,
// compared column by column.
std::vector<uint32_t> sortOrder(const Table& table, const std::vector<SortKey>& keys) {
  const size_t n = table.rowCount();
  std::vector<const Column*> columns;
  for (const SortKey& key : keys) columns.push_back(&table.column(key.column));
  // Each key column is ranked on its own (on the worker threads), into its own slot.
  std::vector<std::vector<uint32_t>> ranks(keys.size());
  std::vector<uint32_t> distinct(keys.size(), 0);
  std::vector<std::exception_ptr> failed(keys.size());
  platform::parallelTasks(keys.size(), [&](size_t k) {
    try {
      ranks[k] = rowRanks(*columns[k], keys[k].ascending, distinct[k]);
    } catch (...) {
      // Held until the tasks are done and rethrown on the calling thread; when several keys fail,
      // the one listed first is reported.
      failed[k] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failed)
    if (failure) std::rethrow_exception(failure);
  std::vector<unsigned> widths;
  unsigned totalBits = 0;
  for (size_t k = 0; k < keys.size(); ++k) {
    // Wide enough for the NA rank, which equals distinct. With 3 distinct values the ranks run
    // from 0 to 3 and bit_width(4) gives 3 bits; a column of NA alone has rank 0 throughout and
    // takes 1 bit.
    const unsigned width = static_cast<unsigned>(std::bit_width(static_cast<uint64_t>(distinct[k]) + 1));
    widths.push_back(width);
    totalBits += width;
  }
  if (keys.empty()) return identity(n);
  std::vector<uint32_t> order(n);
  if (totalBits <= 64) {
    // Pack the ranks into one integer and sort the rows by it with stable radix passes (equal
    // keys keep their row order).
    std::vector<uint64_t> packed(n);
    for (size_t row = 0; row < n; ++row) {
      uint64_t k = 0;
      // The first key ends up in the highest bits and so decides before later ones. Ranks 2 and 5
      // with widths 3 and 4 pack to (2 << 4) | 5 = 37. A rank is below 2^width, so it cannot spill
      // into its neighbour.
      for (size_t i = 0; i < ranks.size(); ++i) k = (k << widths[i]) | ranks[i][row];
      packed[row] = k;
    }
    return stableRadixOrder(packed, totalBits);
  }
  order = identity(n);
  // Too many bits for one integer, so ranks are compared in key order. The sort has to be stable
  // for this branch to give the same order as the packed one.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    for (const auto& r : ranks)
      if (r[a] != r[b]) return r[a] < r[b];
    return false;
  });
  return order;
}

Table sortBy(const Table& table, const std::vector<SortKey>& keys) {
  const std::vector<uint32_t> order = sortOrder(table, keys);
  return table.take(order);
}

// Keeps the first row of each kind, in table order. An empty subset compares all columns;
// otherwise only the named ones are compared, yet whole rows are kept.
Table dropDuplicates(const Table& table, const std::vector<std::string>& subset) {
  std::vector<size_t> positions;
  if (subset.empty()) {
    positions.resize(table.columnCount());
    std::iota(positions.begin(), positions.end(), 0);
  } else {
    for (const std::string& name : subset) positions.push_back(table.position(name));
  }
  // firstEqualRows needs at least one column, so a table without columns has to leave here.
  if (positions.empty() || table.rowCount() == 0) return table;
  std::vector<const Column*> columns;
  for (size_t p : positions) columns.push_back(&table.column(p));
  const std::vector<uint32_t> firstOf = keys::firstEqualRows(columns);
  std::vector<uint32_t> kept;
  for (size_t row = 0; row < firstOf.size(); ++row)
    if (firstOf[row] == row) kept.push_back(static_cast<uint32_t>(row));
  // Nothing dropped: the rows and labels as they are (taking every row in order changes nothing).
  if (kept.size() == table.rowCount()) return table;
  return table.take(kept);
}

namespace {

Column stackValues(std::vector<const Column*> pieces, const std::vector<size_t>& lengths);

// Stacks pieces of one column (absent pieces are missing cells of the given length). The result
// keeps the pieces' DateKind when every piece with a value has the same one.
Column stackColumns(const std::vector<const Column*>& pieces, const std::vector<size_t>& lengths) {
  // Unset until a piece with a value is met. Once two kinds disagree it becomes DateKind::None and
  // stays there, because a later piece either agrees with None or sets it again.
  std::optional<DateKind> kind;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!pieces[i] || lengths[i] == 0) continue;
    bool allMissing = true;
    for (size_t r = 0; r < lengths[i] && allMissing; ++r) allMissing = pieces[i]->isMissing(r);
    if (allMissing) continue;
    if (!kind) kind = pieces[i]->dateKind();
    else if (*kind != pieces[i]->dateKind()) kind = DateKind::None;
  }
  Column stacked = stackValues(pieces, lengths);
  return kind ? stacked.withDateKind(*kind) : stacked;
}

// The values of stackColumns.
Column stackValues(std::vector<const Column*> pieces, const std::vector<size_t>& lengths) {
  bool anyAbsent = false;
  bool allSame = true;
  std::optional<ColumnType> type;
  bool numeric = true;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!pieces[i]) {
      anyAbsent = anyAbsent || lengths[i] > 0;
      continue;
    }
    // A piece holding nothing but missing cells does not decide the type (as in the table library).
    bool allMissing = lengths[i] > 0;
    for (size_t r = 0; r < lengths[i] && allMissing; ++r) allMissing = pieces[i]->isMissing(r);
    if (allMissing) {
      // From here on the piece counts as absent and its rows get the missing mark of the result
      // type. Only this function's own copy of the list is changed, since `pieces` is passed by
      // value.
      anyAbsent = true;
      pieces[i] = nullptr;
      continue;
    }
    const ColumnType t = pieces[i]->type();
    if (!type) type = t;
    allSame = allSame && t == *type;
    numeric = numeric && (t == ColumnType::Int64 || t == ColumnType::Float64);
  }
  size_t total = 0;
  for (size_t len : lengths) total += len;
  // No piece settled a type: a column that is absent or all missing in every input becomes
  // Float64.
  if (!type) return Column::missing(ColumnType::Float64, total);
  ColumnType result = ColumnType::Object;
  // Equal types are kept and Int64 mixed with Float64 becomes Float64. Any other mix, such as Text
  // with Int64 or Bool with Int64, falls back to Object, which takes the values cell by cell.
  if (allSame) {
    result = *type;
    // Gaps force Int64 and Bool into a type that can hold them: Int64 [1, 2] stacked with one
    // absent row gives Float64 [1, 2, NaN], while Bool goes to Object. DateTime and Text have
    // missing marks of their own and stay as they are.
    if (anyAbsent && result == ColumnType::Int64) result = ColumnType::Float64;
    if (anyAbsent && result == ColumnType::Bool) result = ColumnType::Object;
  } else if (numeric) {
    result = ColumnType::Float64;
  }
  switch (result) {
    case ColumnType::Int64: {
      std::vector<int64_t> v;
      v.reserve(total);
      for (const Column* c : pieces) v.insert(v.end(), c->int64s().begin(), c->int64s().end());
      return Column::int64s(std::move(v));
    }
    case ColumnType::DateTime: {
      std::vector<int64_t> v;
      v.reserve(total);
      for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i]) {
          v.insert(v.end(), pieces[i]->int64s().begin(), pieces[i]->int64s().end());
        } else {
          v.insert(v.end(), lengths[i], Column::kNaT);
        }
      }
      return Column::datetimes(std::move(v));
    }
    case ColumnType::Float64: {
      std::vector<double> v;
      v.reserve(total);
      for (size_t i = 0; i < pieces.size(); ++i) {
        if (!pieces[i]) {
          v.insert(v.end(), lengths[i], std::nan(""));
        } else if (pieces[i]->type() == ColumnType::Float64) {
          v.insert(v.end(), pieces[i]->float64s().begin(), pieces[i]->float64s().end());
        } else {
          // The conversion is exact for integers up to 2^53 in magnitude; larger ones may be
          // rounded to the nearest double.
          for (int64_t x : pieces[i]->int64s()) v.push_back(static_cast<double>(x));
        }
      }
      return Column::float64s(std::move(v));
    }
    case ColumnType::Bool: {
      std::vector<uint8_t> v;
      v.reserve(total);
      for (const Column* c : pieces) v.insert(v.end(), c->bools().begin(), c->bools().end());
      return Column::bools(std::move(v));
    }
    case ColumnType::Text: {
      TextColumnBuilder builder;
      builder.reserve(total);
      for (size_t i = 0; i < pieces.size(); ++i) {
        if (!pieces[i]) {
          for (size_t r = 0; r < lengths[i]; ++r) builder.appendMissing();
          continue;
        }
        const Column& c = *pieces[i];
        const TextDictionary& dict = c.dictionary();
        // A code has meaning only within its own piece's dictionary. This maps it to the builder's
        // code and is filled as codes are met, so a distinct text is looked up once per piece and
        // dictionary entries that no row uses are not carried over.
        std::vector<uint32_t> remap(dict.size(), keys::kNone);
        for (uint32_t code : c.codes()) {
          if (code == Column::kMissingCode) {
            builder.appendMissing();
            continue;
          }
          if (remap[code] == keys::kNone) remap[code] = builder.code(dict.at(code));
          builder.appendCode(remap[code]);
        }
      }
      return builder.finish();
    }
    case ColumnType::Object: {
      std::vector<Cell> v;
      v.reserve(total);
      for (size_t i = 0; i < pieces.size(); ++i) {
        if (!pieces[i]) {
          v.insert(v.end(), lengths[i], Cell());
        } else {
          for (size_t r = 0; r < lengths[i]; ++r) v.push_back(pieces[i]->at(r));
        }
      }
      return Column::objects(std::move(v));
    }
  }
  return Column();
}

}  // namespace

// The output has the union of the input columns, in order of first appearance, and a table lacking
// one contributes missing cells. Pieces are matched by name, so a name that occurs twice within
// one table is refused.
Table concat(const std::vector<Table>& tables, bool renumberRows) {
  std::vector<std::string> names;
  for (const Table& t : tables) {
    for (size_t i = 0; i < t.columnCount(); ++i) {
      if (t.positions(t.name(i)).size() > 1)
        throw Error("合并表格失败：表格含有重复的列名 '" + t.name(i) + "'");
      if (std::find(names.begin(), names.end(), t.name(i)) == names.end()) names.push_back(t.name(i));
    }
  }
  std::vector<size_t> lengths;
  size_t total = 0;
  for (const Table& t : tables) {
    lengths.push_back(t.rowCount());
    total += t.rowCount();
  }
  Table out(total);
  for (const std::string& name : names) {
    std::vector<const Column*> pieces;
    for (const Table& t : tables) {
      const auto p = t.find(name);
      pieces.push_back(p ? &t.column(*p) : nullptr);
    }
    out.append(name, stackColumns(pieces, lengths));
  }
  if (!renumberRows) {
    std::vector<Column> labels;
    std::vector<const Column*> pieces;
    labels.reserve(tables.size());
    // All labels are stored before the next loop takes pointers to them; growing the vector
    // afterwards could leave those pointers dangling.
    for (const Table& t : tables) labels.push_back(t.rowLabels());
    for (const Column& c : labels) pieces.push_back(&c);
    if (total > 0) out.setRowLabels(stackColumns(pieces, lengths));
  }
  return out;
}

namespace {

// Hash and equality have to come from the same helpers: values that count as equal, such as 1 and
// 1.0, must also hash alike or the map would miss the match.
struct KeyHasher {
  size_t operator()(const keys::Key& k) const { return keys::keyHash(k); }
};
struct KeyEq {
  bool operator()(const keys::Key& a, const keys::Key& b) const { return keys::keyEqual(a, b); }
};

// Codes of the values of a left and a right column under one numbering; kNone for NA.
void jointCodes(const Column& left, const Column& right, std::vector<uint32_t>& leftCodes,
                std::vector<uint32_t>& rightCodes) {
  // Declared before the map because its keys may view text held by the encoders, and locals are
  // destroyed in reverse order. Values are looked up again here because codes made for each column
  // alone could not be compared across the two tables.
  keys::KeyEncoder le(left), re(right);
  std::unordered_map<keys::Key, uint32_t, KeyHasher, KeyEq> ids;
  ids.reserve(right.size() + 16);
  auto code = [&](keys::KeyEncoder& enc, size_t row) {
    if (enc.isNa(row)) return keys::kNone;
    // emplace leaves an existing entry alone, so a repeated value returns its first code. A new
    // value takes the map's size as its code, which numbers them 0, 1, 2 without gaps.
    return ids.emplace(enc.key(row), static_cast<uint32_t>(ids.size())).first->second;
  };
  rightCodes.resize(right.size());
  for (size_t r = 0; r < right.size(); ++r) rightCodes[r] = code(re, r);
  leftCodes.resize(left.size());
  for (size_t r = 0; r < left.size(); ++r) leftCodes[r] = code(le, r);
}

}  // namespace

// Works in four steps: give both sides shared key codes, index the right rows by code, list the
// output as pairs of left and right row positions, then gather the columns by those lists. In a
// pair, kMissingRow stands for the side without a partner.
Table merge(const Table& left, const Table& right, const std::vector<std::string>& on, JoinKind how,
            std::string_view leftSuffix, std::string_view rightSuffix) {
  if (on.empty()) throw Error("合并失败：没有指定连接列");
  for (const std::string& k : on) {
    left.position(k);
    right.position(k);
  }
  const size_t nl = left.rowCount(), nr = right.rowCount();
  // Composite key codes shared by both sides.
  std::vector<uint32_t> lc(nl, 0), rc(nr, 0);
  for (size_t k = 0; k < on.size(); ++k) {
    std::vector<uint32_t> a, b;
    jointCodes(left.column(on[k]), right.column(on[k]), a, b);
    if (k == 0) {
      lc = a;
      rc = b;
    } else {
      // A fresh numbering per step keeps the composite codes small.
      keys::DenseIds step(nl + nr);
      // Both sides go through the same `step`, or their codes could not be compared. Two 32-bit
      // codes fill the 64-bit key without overlap, so different pairs stay apart: codes 2 and 3
      // give 2 * 2^32 + 3. An NA in one key column makes the whole key NA.
      for (size_t i = 0; i < nr; ++i)
        rc[i] = rc[i] == keys::kNone || b[i] == keys::kNone ? keys::kNone
                                                             : step.idOf((static_cast<uint64_t>(rc[i]) << 32) | b[i]);
      for (size_t i = 0; i < nl; ++i)
        lc[i] = lc[i] == keys::kNone || a[i] == keys::kNone ? keys::kNone
                                                             : step.idOf((static_cast<uint64_t>(lc[i]) << 32) | a[i]);
    }
  }
  uint32_t codeCount = 0;
  for (uint32_t c : lc)
    if (c != keys::kNone) codeCount = std::max(codeCount, c + 1);
  for (uint32_t c : rc)
    if (c != keys::kNone) codeCount = std::max(codeCount, c + 1);
  // Right rows by code, in right order.
  std::vector<uint32_t> start(codeCount + 1, 0);
  // Builds an index in which the rows of code c stand in rightRows from start[c] up to, but not
  // including, start[c + 1]. For rc = [1, 0, 1], start becomes [0, 1, 3] and rightRows [1, 0, 2].
  for (uint32_t c : rc)
    if (c != keys::kNone) ++start[c + 1];
  for (size_t i = 0; i < codeCount; ++i) start[i + 1] += start[i];
  std::vector<uint32_t> rightRows(start.back());
  {
    // A copy serves as the moving write positions, because emitLeft still needs the original
    // starts.
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (uint32_t r = 0; r < nr; ++r)
      if (rc[r] != keys::kNone) rightRows[fill[rc[r]]++] = r;
  }
  std::vector<uint32_t> outLeft, outRight;
  // An NA key matches nothing, not even an NA on the other side. A left row without a match is
  // dropped by an inner join and kept once otherwise; one with several matches is repeated for
  // each, in right order.
  auto emitLeft = [&](uint32_t l) {
    const uint32_t c = lc[l];
    if (c == keys::kNone || start[c] == start[c + 1]) {
      if (how != JoinKind::Inner) {
        outLeft.push_back(l);
        outRight.push_back(Column::kMissingRow);
      }
      return;
    }
    for (uint32_t i = start[c]; i < start[c + 1]; ++i) {
      outLeft.push_back(l);
      outRight.push_back(rightRows[i]);
    }
  };
  // Groups rows by key in order of the key's first appearance; NA keys form one group.
  auto grouped = [](const std::vector<uint32_t>& codes, const std::vector<uint8_t>* skip) {
    keys::DenseIds order(codes.size());
    std::vector<uint32_t> groupOf(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
      if (skip && (*skip)[i]) continue;
      // The all-ones 64-bit key lies above any 32-bit code, so NA rows get a group that no real
      // key can share.
      groupOf[i] = order.idOf(codes[i] == keys::kNone ? UINT64_MAX : codes[i]);
    }
    std::vector<uint32_t> rows;
    for (size_t i = 0; i < codes.size(); ++i)
      if (!skip || !(*skip)[i]) rows.push_back(static_cast<uint32_t>(i));
    std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) { return groupOf[a] < groupOf[b]; });
    return rows;
  };
  // A left join keeps the left table's row order; otherwise rows with equal keys are brought
  // together first.
  if (how == JoinKind::Left) {
    for (uint32_t l = 0; l < nl; ++l) emitLeft(l);
  } else {
    for (uint32_t l : grouped(lc, nullptr)) emitLeft(l);
  }
  // Taken before right-only rows are added: the pairs up to here show which right rows were
  // matched, and growth beyond this count means that some key values must come from the right
  // table.
  const size_t matchedRows = outLeft.size();
  if (how == JoinKind::Outer) {
    std::vector<uint8_t> matched(nr, 0);
    for (size_t i = 0; i < matchedRows; ++i)
      if (outRight[i] != Column::kMissingRow) matched[outRight[i]] = 1;
    for (uint32_t r : grouped(rc, &matched)) {
      outLeft.push_back(Column::kMissingRow);
      outRight.push_back(r);
    }
  }
  const bool rightOnlyRows = outLeft.size() > matchedRows;

  std::vector<uint8_t> isKeyLeft(left.columnCount(), 0), isKeyRight(right.columnCount(), 0);
  for (const std::string& k : on) {
    for (size_t p : left.positions(k)) isKeyLeft[p] = 1;
    for (size_t p : right.positions(k)) isKeyRight[p] = 1;
  }
  // A suffix is needed only when the other table has a non-key column of the same name. Key
  // columns appear once, under their plain name, and so do not count as a clash.
  auto clashes = [](const Table& t, const std::vector<uint8_t>& isKey, const std::string& name) {
    for (size_t p : t.positions(name))
      if (!isKey[p]) return true;
    return false;
  };
  Table out(outLeft.size());
  for (size_t p = 0; p < left.columnCount(); ++p) {
    const std::string& name = left.name(p);
    if (isKeyLeft[p]) {
      Column c = left.column(p).take(outLeft);
      if (rightOnlyRows) {
        const Column& rk = right.column(name);
        // Right-only rows have no left row to read the key from, so their key cells are taken from
        // the right table and the column is rebuilt cell by cell.
        std::vector<Cell> cells(outLeft.size());
        for (size_t i = 0; i < outLeft.size(); ++i)
          cells[i] = outLeft[i] != Column::kMissingRow ? left.column(p).at(outLeft[i]) : rk.at(outRight[i]);
        c = Column::fromCells(cells);
        // Keys of two date (or time) columns stay dates.
        if (left.column(p).dateKind() == rk.dateKind()) c = c.withDateKind(rk.dateKind());
      }
      out.append(name, std::move(c));
    } else {
      out.append(clashes(right, isKeyRight, name) ? name + std::string(leftSuffix) : name,
                 left.column(p).take(outLeft));
    }
  }
  for (size_t p = 0; p < right.columnCount(); ++p) {
    if (isKeyRight[p]) continue;
    const std::string& name = right.name(p);
    out.append(clashes(left, isKeyLeft, name) ? name + std::string(rightSuffix) : name,
               right.column(p).take(outRight));
  }
  return out;
}

namespace {

// Decides whether a column may be split as text. Text and Object pass by type alone; another type
// passes only when no cell holds a value, which includes a column without rows.
bool holdsText(const Column& column) {
  if (column.type() == ColumnType::Text || column.type() == ColumnType::Object) return true;
  for (size_t i = 0; i < column.size(); ++i)
    if (!column.isNa(i)) return false;
  return true;  // nothing but missing cells: an empty split
}

void checkSplitColumns(const Table& table, const std::vector<std::string>& columns) {
  if (columns.empty()) throw Error("拆分行失败：没有选择要拆分的列");
  for (const std::string& name : columns) table.position(name);
}

// Builds the split table from the parts of each listed column.
Table assembleSplit(const Table& table, const std::vector<std::string>& columns,
                    std::vector<Column> partColumns, const std::vector<uint32_t>& sourceRows) {
  // The listed columns come first, in the order given, followed by the remaining ones in table
  // order, each repeated according to `sourceRows`.
  std::vector<uint8_t> listed(table.columnCount(), 0);
  for (const std::string& name : columns) listed[table.position(name)] = 1;
  Table out(sourceRows.size());
  for (size_t i = 0; i < columns.size(); ++i) out.append(columns[i], std::move(partColumns[i]));
  std::vector<int64_t> positions(sourceRows.begin(), sourceRows.end());
  Column source = Column::int64s(std::move(positions));
  bool sourceWritten = false;
  for (size_t p = 0; p < table.columnCount(); ++p) {
    if (listed[p]) continue;
    // An existing source-row column is replaced where it stands, so splitting an already split
    // table records the rows of its direct input. Without one, the column goes to the end.
    if (!sourceWritten && table.name(p) == kSourceRowColumn) {
      out.append(table.name(p), source);
      sourceWritten = true;
      continue;
    }
    out.append(table.name(p), table.column(p).take(sourceRows));
  }
  if (!sourceWritten) out.append(std::string(kSourceRowColumn), source);
  return out;
}

// The row number in the message counts from 0, like the positions written to the source-row
// column.
[[noreturn]] void unequalParts(const Table& table, const std::vector<std::string>& columns, size_t row,
                               const std::vector<size_t>& counts) {
  std::string detail;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) detail += "，";
    detail += columns[i] + " " + std::to_string(counts[i]) + " 项";
  }
  (void)table;
  throw Error("拆分行失败：第 " + std::to_string(row) + " 行各列拆分出的项数不同（" + detail + "）");
}

}  // namespace

// Writes one row per part, with the k-th parts of all listed columns side by side: "a,b" next to
// "1,2", split at commas, gives the rows a 1 and b 2. A row whose listed cells yield no parts
// disappears from the result.
Table explodeText(const Table& table, const std::vector<std::string>& columns, const CellSplitter& split) {
  checkSplitColumns(table, columns);
  std::vector<const Column*> cols;
  for (const std::string& name : columns) {
    const Column& c = table.column(name);
    if (!holdsText(c)) throw Error("拆分行失败：列 '" + name + "' 不含文本");
    cols.push_back(&c);
  }
  std::vector<TextColumnBuilder> builders(cols.size());
  std::vector<uint32_t> sourceRows;
  std::vector<std::vector<std::string_view>> parts(cols.size());
  std::vector<size_t> counts(cols.size());
  for (size_t row = 0; row < table.rowCount(); ++row) {
    for (size_t i = 0; i < cols.size(); ++i) {
      // Missing and non-text cells do not reach `split`; without clearing they would reuse the
      // parts of the row before instead of counting 0.
      parts[i].clear();
      const Column& c = *cols[i];
      if (c.type() == ColumnType::Text) {
        if (!c.isMissing(row)) split(c.textAt(row), parts[i]);
      } else if (c.type() == ColumnType::Object) {
        const Cell& cell = c.cells()[row];
        if (cell.isText()) split(cell.asText(), parts[i]);
      }
      counts[i] = parts[i].size();
    }
    // Checked before the row is written, so that parts[i][k] below exists for every listed column.
    for (size_t i = 1; i < cols.size(); ++i)
      if (counts[i] != counts[0]) unequalParts(table, columns, row, counts);
    for (size_t k = 0; k < counts[0]; ++k) {
      sourceRows.push_back(static_cast<uint32_t>(row));
      for (size_t i = 0; i < cols.size(); ++i) builders[i].append(parts[i][k]);
    }
  }
  std::vector<Column> partColumns;
  for (auto& b : builders) partColumns.push_back(b.finish());
  return assembleSplit(table, columns, std::move(partColumns), sourceRows);
}

// Like explodeText, but a list cell gives its items, a missing cell gives none and any other cell
// counts as one item, carried over whole. A row holding [1, 2] beside 7 therefore throws, since 2
// and 1 differ.
Table explodeLists(const Table& table, const std::vector<std::string>& columns) {
  checkSplitColumns(table, columns);
  std::vector<const Column*> cols;
  for (const std::string& name : columns) cols.push_back(&table.column(name));
  std::vector<std::vector<Cell>> values(cols.size());
  std::vector<uint32_t> sourceRows;
  std::vector<size_t> counts(cols.size());
  std::vector<Cell> cells(cols.size());
  for (size_t row = 0; row < table.rowCount(); ++row) {
    for (size_t i = 0; i < cols.size(); ++i) {
      cells[i] = cols[i]->at(row);
      counts[i] = cells[i].kind() == Cell::Kind::List ? cells[i].asList().size() : cells[i].isMissing() ? 0 : 1;
    }
    for (size_t i = 1; i < cols.size(); ++i)
      if (counts[i] != counts[0]) unequalParts(table, columns, row, counts);
    for (size_t k = 0; k < counts[0]; ++k) {
      sourceRows.push_back(static_cast<uint32_t>(row));
      for (size_t i = 0; i < cols.size(); ++i)
        values[i].push_back(cells[i].kind() == Cell::Kind::List ? cells[i].asList()[k] : cells[i]);
    }
  }
  std::vector<Column> partColumns;
  for (const auto& v : values) partColumns.push_back(Column::fromCells(v));
  return assembleSplit(table, columns, std::move(partColumns), sourceRows);
}

namespace {

// Blends from the nearer end, so t = 0 gives exactly a and t = 1 exactly b for finite values; a +
// diff * t alone could miss b by a rounding step.
double lerp(double a, double b, double t) {
  const double diff = b - a;
  return t >= 0.5 ? b - diff * (1 - t) : a + diff * t;
}

// `sorted` must be ascending and not empty, as size() - 1 would wrap at zero. For q = 0.25 over
// 10, 20, 30, 40 the position is 0.75, so lo = 0, hi = 1 and the result is 17.5.
double quantile(const std::vector<double>& sorted, double q) {
  const double pos = q * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<size_t>(std::floor(pos));
  const size_t hi = std::min(lo + 1, sorted.size() - 1);
  return lerp(sorted[lo], sorted[hi], pos - static_cast<double>(lo));
}

}  // namespace

// Chooses between two summaries. If at least one column is Int64 or Float64, only such columns are
// summarised and the others left out; otherwise every column gets its counts and most frequent
// value. Bool does not count as numeric here.
Table describe(const Table& table) {
  std::vector<size_t> numeric;
  for (size_t p = 0; p < table.columnCount(); ++p) {
    const ColumnType t = table.column(p).type();
    if (t == ColumnType::Int64 || t == ColumnType::Float64) numeric.push_back(p);
  }
  Table out(0);
  if (!numeric.empty()) {
    for (size_t p : numeric) {
      const Column& c = table.column(p);
      std::vector<double> v;
      for (size_t i = 0; i < c.size(); ++i)
        if (!c.isMissing(i)) v.push_back(c.type() == ColumnType::Int64 ? static_cast<double>(c.int64s()[i]) : c.float64s()[i]);
      std::sort(v.begin(), v.end());
      const double n = static_cast<double>(v.size());
      const double nan = std::nan("");
      // NaN stays wherever a figure is undefined: the mean without values, and the deviation with
      // fewer than two, since it divides by n - 1.
      double mean = nan, sd = nan;
      if (!v.empty()) {
        double sum = 0;
        for (double x : v) sum += x;
        mean = sum / n;
        if (v.size() > 1) {
          double ss = 0;
          for (double x : v) ss += (x - mean) * (x - mean);
          sd = std::sqrt(ss / (n - 1));
        }
      }
      // quantile must not see an empty sample, so a column of missing cells reports NaN here.
      auto q = [&](double level) { return v.empty() ? nan : quantile(v, level); };
      out.append(table.name(p), Column::float64s({n, mean, sd, v.empty() ? nan : v.front(), q(0.25), q(0.5),
                                                  q(0.75), v.empty() ? nan : v.back()}));
    }
    out.setRowLabels(Column::texts({"count", "mean", "std", "min", "25%", "50%", "75%", "max"}));
    return out;
  }
  for (size_t p = 0; p < table.columnCount(); ++p) {
    const Column& c = table.column(p);
    const keys::Factorized f = keys::factorize(c, false);
    std::vector<int64_t> counts(f.count, 0);
    int64_t present = 0;
    for (uint32_t code : f.codes) {
      if (code == keys::kNone) continue;
      ++counts[code];
      ++present;
    }
    Cell top, freq;
    if (f.count > 0) {
      // max_element returns the first of equal maxima and codes follow first appearance, so a tie
      // goes to the value seen first: b, a, a, b reports b with 2.
      const auto best = static_cast<uint32_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
      top = c.at(f.firstRow[best]);
      freq = Cell::integer(counts[best]);
    }
    out.append(table.name(p), Column::objects({Cell::integer(present), Cell::integer(f.count), top, freq}));
  }
  if (table.columnCount() > 0) out.setRowLabels(Column::texts({"count", "unique", "top", "freq"}));
  return out;
}

namespace {

[[noreturn]] void notSummable(std::string_view name) {
  throw Error("累计求和失败：列 '" + std::string(name) + "' 不是数值列");
}

}  // namespace

// Int64 and Bool give Int64 totals, with true adding 1, and Float64 stays Float64. `name` serves
// only the error for other types.
Column cumulativeSum(const Column& column, std::string_view name) {
  const size_t n = column.size();
  switch (column.type()) {
    case ColumnType::Int64:
    case ColumnType::Bool: {
      std::vector<int64_t> v(n);
      int64_t total = 0;
      for (size_t i = 0; i < n; ++i) {
        total += column.type() == ColumnType::Int64 ? column.int64s()[i] : column.bools()[i];
        v[i] = total;
      }
      return Column::int64s(std::move(v));
    }
    case ColumnType::Float64: {
      std::vector<double> v(n);
      double total = 0;
      for (size_t i = 0; i < n; ++i) {
        const double x = column.float64s()[i];
        if (std::isnan(x)) {
          // A NaN stays in its own row without touching the total: 1, NaN, 2 gives 1, NaN, 3.
          v[i] = x;
        } else {
          total += x;
          v[i] = total;
        }
      }
      return Column::float64s(std::move(v));
    }
    default: notSummable(name);
  }
}

Column groupCumulativeSum(const Table& table, const std::vector<std::string>& keyColumns,
                          std::string_view valueColumn) {
  const Column& values = table.column(valueColumn);
  if (values.type() != ColumnType::Int64 && values.type() != ColumnType::Bool &&
      values.type() != ColumnType::Float64)
    notSummable(valueColumn);
  const GroupIndex groups = groupRows(table, keyColumns);
  const size_t n = table.rowCount();
  // One total per group, updated in table order, so groups may be interleaved: keys a, b, a with
  // values 1, 5, 2 give 1, 5, 3.
  std::vector<double> running(groups.groupCount, 0);
  std::vector<double> out(n, std::nan(""));
  bool anyMissing = false;
  for (size_t row = 0; row < n; ++row) {
    const uint32_t g = groups.groupOfRow[row];
    const Cell v = values.at(row);
    // Such a row keeps the NaN that `out` starts with and leaves the totals unchanged.
    if (g == GroupIndex::kNoGroup || v.isMissing()) {
      anyMissing = true;
      continue;
    }
    running[g] += v.asFloat();
    out[row] = running[g];
  }
  // Integer and boolean input comes back as Int64 only when every row has a total; a single gap
  // needs NaN and with it Float64.
  if (values.type() != ColumnType::Float64 && !anyMissing) {
    std::vector<int64_t> whole(n);
    for (size_t i = 0; i < n; ++i) whole[i] = static_cast<int64_t>(out[i]);
    return Column::int64s(std::move(whole));
  }
  return Column::float64s(std::move(out));
}

}  // namespace veltora::table
