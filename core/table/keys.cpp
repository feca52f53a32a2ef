#include "core/table/keys.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numeric>

#include "core/platform/thread_pool.h"
#include "core/table/whole_number.h"

namespace veltora::table::keys {

namespace {

uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

uint64_t hashText(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return mix(h);
}

Key numberKey(double v) {
  Key k;
  if (v == 0) v = 0;  // -0.0 equals 0
  if (isWholeInt64(v)) {
    k.cls = Key::Int;
    k.i = static_cast<int64_t>(v);
  } else {
    k.cls = Key::Float;
    k.f = v;
  }
  return k;
}

Key intKey(int64_t v) {
  Key k;
  k.cls = Key::Int;
  k.i = v;
  return k;
}

}  // namespace

bool keyEqual(const Key& a, const Key& b) {
  if (a.cls != b.cls) return false;
  switch (a.cls) {
    case Key::Int:
    case Key::Date: return a.i == b.i;
    case Key::Float: return a.f == b.f;
    default: return a.s == b.s;
  }
}

uint64_t keyHash(const Key& k) {
  switch (k.cls) {
    case Key::Int: return mix(static_cast<uint64_t>(k.i) ^ 0x1234567ull);
    case Key::Date: return mix(static_cast<uint64_t>(k.i) ^ 0x7654321ull);
    case Key::Float: {
      uint64_t bits;
      std::memcpy(&bits, &k.f, sizeof bits);
      return mix(bits);
    }
    default: return hashText(k.s) ^ k.cls;
  }
}

int keyCompare(const Key& a, const Key& b) {
  auto group = [](Key::Class c) { return c == Key::Float ? 0 : c == Key::Int ? 0 : static_cast<int>(c); };
  const int ga = group(a.cls), gb = group(b.cls);
  if (ga != gb) return ga < gb ? -1 : 1;
  switch (a.cls) {
    case Key::Int:
    case Key::Float: {
      if (a.cls == Key::Int && b.cls == Key::Int) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
      const long double x = a.cls == Key::Int ? static_cast<long double>(a.i) : a.f;
      const long double y = b.cls == Key::Int ? static_cast<long double>(b.i) : b.f;
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case Key::Date: return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    default: {
      const int c = a.s.compare(b.s);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
  }
}

Key KeyEncoder::key(size_t row) {
  switch (column_.type()) {
    case ColumnType::Int64: return intKey(column_.int64s()[row]);
    case ColumnType::Bool: return intKey(column_.bools()[row]);
    case ColumnType::Float64: return numberKey(column_.float64s()[row]);
    case ColumnType::DateTime: {
      Key k;
      k.cls = Key::Date;
      k.i = column_.int64s()[row];
      return k;
    }
    case ColumnType::Text: {
      Key k;
      k.cls = Key::Text;
      k.s = column_.textAt(row);
      return k;
    }
    case ColumnType::Object: {
      const Cell& c = column_.cells()[row];
      switch (c.kind()) {
        case Cell::Kind::Bool:
        case Cell::Kind::Int: return intKey(c.asInt());
        case Cell::Kind::Float: return numberKey(c.asFloat());
        case Cell::Kind::DateTime: {
          Key k;
          k.cls = Key::Date;
          k.i = c.asDateTime().ns;
          return k;
        }
        case Cell::Kind::Text: {
          Key k;
          k.cls = Key::Text;
          k.s = c.asText();
          return k;
        }
        default: {
          owned_.push_back(textForm(c));
          Key k;
          k.cls = Key::Other;
          k.s = owned_.back();
          return k;
        }
      }
    }
  }
  return Key();
}

Factorized factorize(const Column& column, bool naAsValue) {
  Factorized f;
  const size_t n = column.size();
  f.codes.assign(n, kNone);
  // Missing and None are distinct values when NA counts as a value.
  auto naCode = [&](size_t row) {
    if (!naAsValue) return kNone;
    const bool none = column.type() == ColumnType::Object && !column.isMissing(row);
    uint32_t& code = none ? f.noneCode : f.naCode;
    if (code == kNone) {
      code = f.count++;
      f.firstRow.push_back(static_cast<uint32_t>(row));
    }
    return code;
  };
  if (column.type() == ColumnType::Text) {
    const auto codes = column.codes();
    std::vector<uint32_t> remap(column.dictionary().size(), kNone);
    for (size_t row = 0; row < n; ++row) {
      const uint32_t c = codes[row];
      if (c == Column::kMissingCode) {
        f.codes[row] = naCode(row);
        continue;
      }
      uint32_t& m = remap[c];
      if (m == kNone) {
        m = f.count++;
        f.firstRow.push_back(static_cast<uint32_t>(row));
      }
      f.codes[row] = m;
    }
    return f;
  }
  if (column.type() == ColumnType::Bool) {
    uint32_t seen[2] = {kNone, kNone};
    const auto values = column.bools();
    for (size_t row = 0; row < n; ++row) {
      uint32_t& m = seen[values[row] ? 1 : 0];
      if (m == kNone) {
        m = f.count++;
        f.firstRow.push_back(static_cast<uint32_t>(row));
      }
      f.codes[row] = m;
    }
    return f;
  }
  // General path: open addressing over keys. Key indices and dense codes differ once NA has
  // taken a code of its own.
  KeyEncoder encoder(column);
  std::vector<Key> keyOfIndex;
  std::vector<uint32_t> denseOfIndex;
  std::vector<uint32_t> slots(64, 0);
  for (size_t row = 0; row < n; ++row) {
    if (encoder.isNa(row)) {
      f.codes[row] = naCode(row);
      continue;
    }
    const Key k = encoder.key(row);
    size_t mask = slots.size() - 1;
    size_t i = keyHash(k) & mask;
    uint32_t found = kNone;
    while (slots[i] != 0) {
      if (keyEqual(keyOfIndex[slots[i] - 1], k)) {
        found = slots[i] - 1;
        break;
      }
      i = (i + 1) & mask;
    }
    if (found != kNone) {
      f.codes[row] = denseOfIndex[found];
      continue;
    }
    const auto index = static_cast<uint32_t>(keyOfIndex.size());
    keyOfIndex.push_back(k);
    denseOfIndex.push_back(f.count);
    slots[i] = index + 1;
    f.codes[row] = f.count++;
    f.firstRow.push_back(static_cast<uint32_t>(row));
    if (keyOfIndex.size() * 2 > slots.size()) {
      std::vector<uint32_t> bigger(slots.size() * 2, 0);
      mask = bigger.size() - 1;
      for (uint32_t idx = 0; idx < keyOfIndex.size(); ++idx) {
        size_t j = keyHash(keyOfIndex[idx]) & mask;
        while (bigger[j] != 0) j = (j + 1) & mask;
        bigger[j] = idx + 1;
      }
      slots = std::move(bigger);
    }
  }
  return f;
}

namespace {

// The byte of `text` at `depth` plus one, 0 past its end: the bucket of an MSD radix step, so that a
// text ending there comes before every text it is a prefix of.
inline unsigned bucketAt(std::string_view text, size_t depth) {
  return depth < text.size() ? static_cast<unsigned char>(text[depth]) + 1u : 0u;
}

// Sorts `items` (indices into `texts`) by their texts' bytes, as unsigned bytes, exactly as
// std::string_view::compare orders them: most-significant-byte radix steps on large stretches (each
// byte of a shared prefix is read once per stretch, not once per comparison), a comparison sort of
// the rest from the depth the stretch shares. Equal texts keep no particular order.
void sortTexts(std::vector<uint32_t>& items, const std::vector<std::string_view>& texts) {
  constexpr size_t kSmall = 48;
  struct Stretch {
    size_t begin, end, depth;
  };
  std::vector<Stretch> work{{0, items.size(), 0}};
  std::vector<uint32_t> scratch(items.size());
  std::array<size_t, 258> start{};
  while (!work.empty()) {
    const Stretch stretch = work.back();
    work.pop_back();
    const size_t begin = stretch.begin, end = stretch.end;
    size_t depth = stretch.depth;
    if (end - begin < kSmall) {
      std::sort(items.begin() + begin, items.begin() + end, [&](uint32_t a, uint32_t b) {
        const std::string_view x = texts[a], y = texts[b];
        return x.substr(std::min(depth, x.size())) < y.substr(std::min(depth, y.size()));
      });
      continue;
    }
    std::array<size_t, 257> count{};
    for (;;) {
      count.fill(0);
      for (size_t i = begin; i < end; ++i) ++count[bucketAt(texts[items[i]], depth)];
      // A byte every text shares splits nothing: read the next one.
      if (count[0] == 0 && std::find(count.begin(), count.end(), end - begin) != count.end()) {
        ++depth;
        continue;
      }
      break;
    }
    start[0] = begin;
    for (size_t b = 0; b < 257; ++b) start[b + 1] = start[b] + count[b];
    std::array<size_t, 257> next{};
    std::copy(start.begin(), start.begin() + 257, next.begin());
    for (size_t i = begin; i < end; ++i) scratch[next[bucketAt(texts[items[i]], depth)]++] = items[i];
    std::copy(scratch.begin() + begin, scratch.begin() + end, items.begin() + begin);
    // Bucket 0 holds texts that end here: all equal. The others go one byte deeper.
    for (size_t b = 1; b < 257; ++b)
      if (count[b] > 1) work.push_back({start[b], start[b + 1], depth + 1});
  }
}

}  // namespace

std::vector<uint32_t> rankCodes(const Column& column, const Factorized& f) {
  if (column.type() == ColumnType::Text) {
    // Texts only: one byte-order sort of the distinct texts, missing last.
    std::vector<std::string_view> texts(f.count);
    std::vector<uint32_t> order;
    order.reserve(f.count);
    for (uint32_t code = 0; code < f.count; ++code) {
      if (code == f.naCode || code == f.noneCode) continue;
      texts[code] = column.textAt(f.firstRow[code]);
      order.push_back(code);
    }
    sortTexts(order, texts);
    if (f.naCode != kNone) order.push_back(f.naCode);
    std::vector<uint32_t> rank(f.count);
    for (uint32_t r = 0; r < f.count; ++r) rank[order[r]] = r;
    return rank;
  }
  KeyEncoder encoder(column);
  std::vector<Key> keyOfCode(f.count);
  for (uint32_t code = 0; code < f.count; ++code)
    if (code != f.naCode && code != f.noneCode) keyOfCode[code] = encoder.key(f.firstRow[code]);
  std::vector<uint32_t> order(f.count);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const bool naA = a == f.naCode || a == f.noneCode, naB = b == f.naCode || b == f.noneCode;
    if (naA || naB) return naB && (!naA || (a == f.naCode && b == f.noneCode));
    return keyCompare(keyOfCode[a], keyOfCode[b]) < 0;
  });
  std::vector<uint32_t> rank(f.count);
  for (uint32_t r = 0; r < f.count; ++r) rank[order[r]] = r;
  return rank;
}

DenseIds::DenseIds(size_t expected) {
  size_t cap = 16;
  while (cap < expected * 2) cap *= 2;
  keys_.assign(cap, 0);
  ids_.assign(cap, 0);
}

uint32_t DenseIds::find(uint64_t key) const {
  const size_t mask = keys_.size() - 1;
  size_t i = mix(key) & mask;
  while (ids_[i] != 0) {
    if (keys_[i] == key) return ids_[i] - 1;
    i = (i + 1) & mask;
  }
  return kNone;
}

uint32_t DenseIds::idOf(uint64_t key) {
  size_t mask = keys_.size() - 1;
  size_t i = mix(key) & mask;
  while (ids_[i] != 0) {
    if (keys_[i] == key) return ids_[i] - 1;
    i = (i + 1) & mask;
  }
  const uint32_t id = count_++;
  keys_[i] = key;
  ids_[i] = id + 1;
  if (static_cast<size_t>(count_) * 2 > keys_.size()) grow();
  return id;
}

void DenseIds::grow() {
  std::vector<uint64_t> keys(keys_.size() * 2, 0);
  std::vector<uint32_t> ids(keys_.size() * 2, 0);
  const size_t mask = keys.size() - 1;
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (ids_[i] == 0) continue;
    size_t j = mix(keys_[i]) & mask;
    while (ids[j] != 0) j = (j + 1) & mask;
    keys[j] = keys_[i];
    ids[j] = ids_[i];
  }
  keys_ = std::move(keys);
  ids_ = std::move(ids);
}

namespace {

// One key column as the row hashing reads it: a word per row such that two rows hold equal values
// exactly when their words are equal (floats compare as numbers, so -0.0 equals 0.0 and every NaN
// is one value).
struct RowWords {
  enum Kind : uint8_t { Codes, Ints, Floats, Bytes };
  Kind kind = Codes;
  const uint32_t* codes = nullptr;
  const int64_t* ints = nullptr;
  const double* floats = nullptr;
  const uint8_t* bytes = nullptr;
  bool noneExcludes = false;       // Codes: a kNone code keeps the row out of every class
  std::vector<uint32_t> owned;     // factorized codes of an Object column

  uint64_t word(size_t row) const {
    switch (kind) {
      case Codes: return codes[row];
      case Ints: return static_cast<uint64_t>(ints[row]);
      case Bytes: return bytes[row];
      case Floats: {
        double v = floats[row];
        if (v == 0) v = 0;
        if (std::isnan(v)) return 0x7ff8000000000000ull;
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
      }
    }
    return 0;
  }
  bool equal(size_t a, size_t b) const {
    switch (kind) {
      case Codes: return codes[a] == codes[b];
      case Ints: return ints[a] == ints[b];
      case Bytes: return bytes[a] == bytes[b];
      case Floats: return floats[a] == floats[b] || (std::isnan(floats[a]) && std::isnan(floats[b]));
    }
    return false;
  }
};

inline uint64_t step(uint64_t h, uint64_t word) { return (std::rotl(h, 23) ^ word) * 0x9e3779b97f4a7c15ull; }

// Adds the words of rows [begin, end) of one column to their rows' hashes; one loop per kind.
void hashInto(const RowWords& column, size_t begin, size_t end, uint64_t* h) {
  switch (column.kind) {
    case RowWords::Codes:
      for (size_t row = begin; row < end; ++row) h[row] = step(h[row], column.codes[row]);
      return;
    case RowWords::Ints:
      for (size_t row = begin; row < end; ++row) h[row] = step(h[row], static_cast<uint64_t>(column.ints[row]));
      return;
    case RowWords::Bytes:
      for (size_t row = begin; row < end; ++row) h[row] = step(h[row], column.bytes[row]);
      return;
    case RowWords::Floats:
      for (size_t row = begin; row < end; ++row) h[row] = step(h[row], column.word(row));
      return;
  }
}

void readWords(const Column& column, RowWords& out) {
  switch (column.type()) {
    case ColumnType::Text:
      // Each distinct text has one dictionary code, and missing has its own.
      out.kind = RowWords::Codes;
      out.codes = column.codes().data();
      return;
    case ColumnType::Int64:
    case ColumnType::DateTime:
      out.kind = RowWords::Ints;
      out.ints = column.int64s().data();
      return;
    case ColumnType::Float64:
      out.kind = RowWords::Floats;
      out.floats = column.float64s().data();
      return;
    case ColumnType::Bool:
      out.kind = RowWords::Bytes;
      out.bytes = column.bools().data();
      return;
    case ColumnType::Object:
      out.kind = RowWords::Codes;
      out.owned = factorize(column, true).codes;
      out.codes = out.owned.data();
      return;
  }
}

constexpr size_t kHashGrain = 1 << 14;  // rows hashed per piece
constexpr unsigned kPartitionBits = 8;   // rows are classified in 256 independent partitions
constexpr size_t kPartitions = size_t{1} << kPartitionBits;

// The classes of equal rows: firstOf[row] is the first row equal to `row` (kNone for rows kept out
// by a kNone code). Rows are spread over partitions by the top bits of their hash, in row order, and
// each partition finds the first row of each hash alone. The rows matched by hash are then compared
// with their first rows value by value, column by column; should two different rows ever share a
// hash, the partitions are searched again comparing values at every match. Pieces and partitions
// do not depend on the number of threads.
std::vector<uint32_t> classifyRows(const std::vector<RowWords>& columns, size_t rows) {
  assert(rows < kNone);
  std::vector<uint64_t> hash(rows);
  const bool anyExclusion =
      std::any_of(columns.begin(), columns.end(), [](const RowWords& c) { return c.noneExcludes; });
  std::vector<uint8_t> excluded(anyExclusion ? rows : 0, 0);
  const size_t pieces = (rows + kHashGrain - 1) / kHashGrain;
  std::vector<uint32_t> counts(pieces * kPartitions, 0);
  platform::parallelFor(rows, kHashGrain, [&](size_t begin, size_t end) {
    uint64_t* h = hash.data();
    for (size_t row = begin; row < end; ++row) h[row] = 0x243f6a8885a308d3ull;
    for (const RowWords& column : columns) {
      hashInto(column, begin, end, h);
      if (column.noneExcludes)
        for (size_t row = begin; row < end; ++row) excluded[row] |= column.codes[row] == kNone;
    }
    uint32_t* count = counts.data() + begin / kHashGrain * kPartitions;
    for (size_t row = begin; row < end; ++row) {
      h[row] = mix(h[row]);
      if (!anyExclusion || !excluded[row]) ++count[h[row] >> (64 - kPartitionBits)];
    }
  });

  // Rows and their hashes grouped by partition, in row order within each.
  std::vector<size_t> partitionStart(kPartitions + 1, 0);
  std::vector<uint32_t> cursor(counts.size());
  {
    size_t offset = 0;
    for (size_t p = 0; p < kPartitions; ++p) {
      partitionStart[p] = offset;
      for (size_t piece = 0; piece < pieces; ++piece) {
        cursor[piece * kPartitions + p] = static_cast<uint32_t>(offset);
        offset += counts[piece * kPartitions + p];
      }
    }
    partitionStart[kPartitions] = offset;
  }
  std::vector<uint32_t> groupedRow(partitionStart[kPartitions]);
  std::vector<uint64_t> groupedHash(partitionStart[kPartitions]);
  std::vector<uint32_t> positionOf(rows, kNone);  // a row's place in the grouped order
  platform::parallelFor(rows, kHashGrain, [&](size_t begin, size_t end) {
    uint32_t* next = cursor.data() + begin / kHashGrain * kPartitions;
    for (size_t row = begin; row < end; ++row) {
      if (anyExclusion && excluded[row]) continue;
      const uint32_t at = next[hash[row] >> (64 - kPartitionBits)]++;
      groupedRow[at] = static_cast<uint32_t>(row);
      groupedHash[at] = hash[row];
      positionOf[row] = at;
    }
  });
  std::vector<uint64_t>().swap(hash);

  // The partitions write the first rows in their own stretch of groupedFirst (rows of different
  // partitions are neighbours in firstOf, and threads writing neighbours slow each other down).
  std::vector<uint32_t> groupedFirst(groupedRow.size());
  auto sameValues = [&](uint32_t a, uint32_t b) {
    for (const RowWords& column : columns)
      if (!column.equal(a, b)) return false;
    return true;
  };
  // One pass over the partitions; with `compare`, rows of equal hash are compared at once.
  auto search = [&](bool compare) {
    // A small table is searched on the calling thread alone.
    platform::parallelFor(kPartitions, rows < kHashGrain ? kPartitions : 1, [&](size_t first, size_t last) {
      std::vector<uint32_t> slots;
      for (size_t p = first; p < last; ++p) {
        const size_t begin = partitionStart[p], end = partitionStart[p + 1];
        size_t capacity = 16;
        while (capacity < (end - begin) * 2) capacity *= 2;
        slots.assign(capacity, 0);  // position in the partition + 1 of a first row, 0 = empty
        const size_t mask = capacity - 1;
        for (size_t i = begin; i < end; ++i) {
          const uint64_t h = groupedHash[i];
          const uint32_t row = groupedRow[i];
          size_t slot = h & mask;
          for (;;) {
            const uint32_t held = slots[slot];
            if (held == 0) {
              slots[slot] = static_cast<uint32_t>(i - begin + 1);
              groupedFirst[i] = row;
              break;
            }
            const size_t other = begin + held - 1;
            if (groupedHash[other] == h && (!compare || sameValues(groupedRow[other], row))) {
              groupedFirst[i] = groupedRow[other];
              break;
            }
            slot = (slot + 1) & mask;
          }
        }
      }
    });
  };
  std::vector<uint32_t> firstOf(rows, kNone);
  auto spread = [&] {
    platform::parallelFor(rows, kHashGrain, [&](size_t begin, size_t end) {
      for (size_t row = begin; row < end; ++row)
        if (positionOf[row] != kNone) firstOf[row] = groupedFirst[positionOf[row]];
    });
  };
  search(false);
  spread();

  // The rows matched by hash, checked column by column in row order (cache-friendly).
  std::vector<uint32_t> matched;
  for (size_t row = 0; row < rows; ++row)
    if (firstOf[row] != kNone && firstOf[row] != row) matched.push_back(static_cast<uint32_t>(row));
  std::atomic<bool> differ{false};
  platform::parallelFor(matched.size(), kHashGrain, [&](size_t begin, size_t end) {
    for (const RowWords& column : columns) {
      for (size_t i = begin; i < end; ++i) {
        if (!column.equal(matched[i], firstOf[matched[i]])) {
          differ.store(true, std::memory_order_relaxed);
          return;
        }
      }
    }
  });
  if (differ.load()) {
    search(true);
    spread();
  }
  return firstOf;
}

}  // namespace

std::vector<uint32_t> firstEqualRows(const std::vector<const Column*>& columns) {
  assert(!columns.empty());
  std::vector<RowWords> words(columns.size());
  platform::parallelTasks(columns.size(), [&](size_t i) { readWords(*columns[i], words[i]); });
  return classifyRows(words, columns.front()->size());
}

Factorized combine(const std::vector<const Factorized*>& parts, size_t rows) {
  assert(!parts.empty());
  if (parts.size() == 1) return *parts[0];
  Factorized out;
  out.codes.assign(rows, kNone);
  uint64_t space = 1;
  for (const Factorized* part : parts) {
    space *= std::max<uint64_t>(part->count, 1);
    if (space > (1u << 22)) break;
  }
  if (space <= (1u << 22)) {
    // Small key space: a direct table over the mixed-radix code instead of hashing.
    std::vector<uint32_t> direct(space, kNone);
    for (size_t row = 0; row < rows; ++row) {
      uint64_t index = 0;
      bool none = false;
      for (const Factorized* part : parts) {
        const uint32_t code = part->codes[row];
        none = none || code == kNone;
        index = index * part->count + code;
      }
      if (none) continue;
      uint32_t& id = direct[index];
      if (id == kNone) {
        id = out.count++;
        out.firstRow.push_back(static_cast<uint32_t>(row));
      }
      out.codes[row] = id;
    }
    return out;
  }
  std::vector<RowWords> words(parts.size());
  for (size_t p = 0; p < parts.size(); ++p) {
    words[p].kind = RowWords::Codes;
    words[p].codes = parts[p]->codes.data();
    words[p].noneExcludes = true;
  }
  const std::vector<uint32_t> firstOf = classifyRows(words, rows);
  // Codes in order of first appearance: a row's first row comes no later than the row itself.
  for (size_t row = 0; row < rows; ++row) {
    const uint32_t first = firstOf[row];
    if (first == kNone) continue;
    if (first == row) {
      out.codes[row] = out.count++;
      out.firstRow.push_back(static_cast<uint32_t>(row));
    } else {
      out.codes[row] = out.codes[first];
    }
  }
  return out;
}

}  // namespace veltora::table::keys
