#include "core/table/keys.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numeric>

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
  if (std::trunc(v) == v && v >= -9.2233720368547758e18 && v < 9.2233720368547758e18) {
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

std::vector<uint32_t> rankCodes(const Column& column, const Factorized& f) {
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

Factorized combine(const std::vector<const Factorized*>& parts, size_t rows) {
  assert(!parts.empty());
  if (parts.size() == 1) return *parts[0];
  Factorized out = *parts[0];
  for (size_t p = 1; p < parts.size(); ++p) {
    const Factorized& next = *parts[p];
    Factorized merged;
    merged.codes.assign(rows, kNone);
    const uint64_t width = next.count;
    const uint64_t space = static_cast<uint64_t>(out.count) * width;
    if (space <= (1u << 22)) {
      // Small key space: a direct table instead of hashing.
      std::vector<uint32_t> direct(space, kNone);
      for (size_t row = 0; row < rows; ++row) {
        const uint32_t a = out.codes[row], b = next.codes[row];
        if (a == kNone || b == kNone) continue;
        uint32_t& id = direct[a * width + b];
        if (id == kNone) {
          id = merged.count++;
          merged.firstRow.push_back(static_cast<uint32_t>(row));
        }
        merged.codes[row] = id;
      }
    } else {
      DenseIds ids(out.count);
      for (size_t row = 0; row < rows; ++row) {
        const uint32_t a = out.codes[row], b = next.codes[row];
        if (a == kNone || b == kNone) continue;
        const uint32_t before = ids.size();
        const uint32_t id = ids.idOf((static_cast<uint64_t>(a) << 32) | b);
        if (id == before) merged.firstRow.push_back(static_cast<uint32_t>(row));
        merged.codes[row] = id;
      }
      merged.count = ids.size();
    }
    out = std::move(merged);
  }
  return out;
}

}  // namespace veltora::table::keys
