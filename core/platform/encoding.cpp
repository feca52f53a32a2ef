#include "core/platform/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "core/platform/error.h"
#include "core/platform/failure_text.h"

namespace veltora::platform {

namespace {

const char* converterName(Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8:
      return "UTF-8";
    case Encoding::Gb18030:
      return "GB18030";
    case Encoding::Gbk:
      return "GBK";
    case Encoding::Cp437:
      return "ibm-437";
  }
  return "UTF-8";
}

const char* displayName(Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8:
      return "UTF-8";
    case Encoding::Gb18030:
      return "GB18030";
    case Encoding::Gbk:
      return "GBK";
    case Encoding::Cp437:
      return "代码页 437";
  }
  return "UTF-8";
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first sequence it cannot map, in both directions.
Converter openStrict(Encoding encoding) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(converterName(encoding), &status));
  if (U_FAILURE(status) || !converter) {
    noteLibraryWords("ICU", u_errorName(status));
    throw Error(std::string("转换文本编码失败：无法使用 ") + displayName(encoding) + " 编码（ICU 错误码 " +
                std::to_string(static_cast<int>(status)) + "）");
  }
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                      &status);
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  return converter;
}

// GBK proper: ASCII bytes and two-byte characters. ICU's GBK table is Microsoft's code page 936,
// which also takes the single bytes 0x80 and 0xFF and maps the user-defined areas to private-use
// characters; none of these is a GBK character.
bool gbkStructureValid(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    if (lead < 0x81 || lead > 0xFE || at + 1 >= bytes.size()) return false;
    auto trail = static_cast<unsigned char>(bytes[at + 1]);
    if (trail < 0x40 || trail == 0x7F || trail > 0xFE) return false;
    at += 2;
  }
  return true;
}

bool hasPrivateUse(const std::u16string& text) {
  for (char16_t unit : text) {
    if (unit >= 0xE000 && unit <= 0xF8FF) return true;
  }
  return false;
}

// Decodes into UTF-16; false when a byte sequence does not map.
bool decode(std::string_view bytes, Encoding encoding, std::u16string& out) {
  if (encoding == Encoding::Gbk && !gbkStructureValid(bytes)) return false;
  Converter converter = openStrict(encoding);
  out.assign(bytes.size() * 2 + 2, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_toUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()),
                                 bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<size_t>(length));
  return encoding != Encoding::Gbk || !hasPrivateUse(out);
}

std::string utf16ToUtf8(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  std::string out(static_cast<size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
  return out;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  std::u16string out(static_cast<size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), length, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()),
                &status);
  return out;
}

}  // namespace

namespace {

// A UTF-8 check as a table-driven automaton: a state is a bit offset into the row of the next
// byte, which holds every state's successor (6 bits each). One load, shift and mask a byte, no
// branches, so mixed Chinese and ASCII text costs as little as either.
enum : uint64_t {
  kAccept = 0,
  kReject = 1,
  kTail1 = 2,    // one continuation byte to come
  kTail2 = 3,    // two
  kAfterE0 = 4,  // A0..BF next (no overlong form)
  kAfterED = 5,  // 80..9F next (no surrogate)
  kAfterF0 = 6,  // 90..BF next (no overlong form)
  kAfterF1 = 7,  // F1..F3: 80..BF next
  kAfterF4 = 8,  // 80..8F next (nothing above U+10FFFF)
};

constexpr std::array<uint64_t, 256> makeUtf8Table() {
  std::array<uint64_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    auto to = [&](uint64_t from, uint64_t next) { table[b] |= (next * 6) << (from * 6); };
    uint64_t first = kReject;
    if (b < 0x80) {
      first = kAccept;
    } else if (b >= 0xC2 && b <= 0xDF) {
      first = kTail1;
    } else if (b == 0xE0) {
      first = kAfterE0;
    } else if (b == 0xED) {
      first = kAfterED;
    } else if (b >= 0xE1 && b <= 0xEF) {
      first = kTail2;
    } else if (b == 0xF0) {
      first = kAfterF0;
    } else if (b >= 0xF1 && b <= 0xF3) {
      first = kAfterF1;
    } else if (b == 0xF4) {
      first = kAfterF4;
    }
    const bool continuation = b >= 0x80 && b <= 0xBF;
    to(kAccept, first);
    to(kReject, kReject);
    to(kTail1, continuation ? kAccept : kReject);
    to(kTail2, continuation ? kTail1 : kReject);
    to(kAfterE0, b >= 0xA0 && b <= 0xBF ? kTail1 : kReject);
    to(kAfterED, b >= 0x80 && b <= 0x9F ? kTail1 : kReject);
    to(kAfterF0, b >= 0x90 && b <= 0xBF ? kTail2 : kReject);
    to(kAfterF1, continuation ? kTail2 : kReject);
    to(kAfterF4, b >= 0x80 && b <= 0x8F ? kTail2 : kReject);
  }
  return table;
}

constexpr std::array<uint64_t, 256> kUtf8Table = makeUtf8Table();
// The state utf8State gives once a byte can begin or continue no character.
constexpr uint64_t kRejected = kReject * 6;

uint64_t utf8State(const unsigned char* p, size_t n, uint64_t state) {
  for (size_t i = 0; i < n; ++i) state = (kUtf8Table[p[i]] >> state) & 63;
  return state;
}

#if defined(__x86_64__) && defined(__GNUC__)
// UTF-8 checked 32 bytes at a time on processors with AVX2 (the byte-pair classification of
// Keiser and Lemire, "Validating UTF-8 in less than one instruction per byte"): each byte and the
// one before it are looked up in three tables of 16 entries, by the high and low half of the byte
// before and the high half of the byte, and the lookups AND-ed give the faults of the pair; a
// continuation byte two or three places after the lead byte of a three- or four-byte character is
// checked apart. A block of ASCII only needs no lookup.
constexpr char kTooShort = 1 << 0, kTooLong = 1 << 1, kOverlong3 = 1 << 2, kTooLarge = 1 << 3, kSurrogate = 1 << 4,
               kOverlong2 = 1 << 5, kTooLarge1000 = 1 << 6, kOverlong4 = 1 << 6, kTwoConts = static_cast<char>(1 << 7);
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;
constexpr char kLarge = kCarry | kTooLarge | kTooLarge1000;
// By the high half of the byte before.
alignas(16) constexpr char kByte1High[16] = {
    kTooLong,  kTooLong,  kTooLong,  kTooLong,  kTooLong,  kTooLong,  kTooLong,  kTooLong, kTwoConts, kTwoConts,
    kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
// By the low half of the byte before.
alignas(16) constexpr char kByte1Low[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge, kLarge,
    kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge};
// By the high half of the byte.
alignas(16) constexpr char kByte2High[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort};
// A block ends in a character not complete yet when its last three bytes are above these.
alignas(32) constexpr unsigned char kIncompleteAbove[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};

struct Utf8Blocks {
  __m256i error, previous, incomplete;

  __attribute__((target("avx2"))) static __m256i table(const char (&entries)[16]) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(entries)));
  }
  __attribute__((target("avx2"))) static __m256i highHalf(__m256i bytes) {
    return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
  }

  __attribute__((target("avx2"))) void check(__m256i input) {
    if (_mm256_movemask_epi8(input) == 0) {
      error = _mm256_or_si256(error, incomplete);
      incomplete = _mm256_setzero_si256();
      previous = input;
      return;
    }
    const __m256i across = _mm256_permute2x128_si256(previous, input, 0x21);
    const __m256i prev1 = _mm256_alignr_epi8(input, across, 15);
    const __m256i prev2 = _mm256_alignr_epi8(input, across, 14);
    const __m256i prev3 = _mm256_alignr_epi8(input, across, 13);
    const __m256i faults = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(table(kByte1High), highHalf(prev1)),
                         _mm256_shuffle_epi8(table(kByte1Low), _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)))),
        _mm256_shuffle_epi8(table(kByte2High), highHalf(input)));
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i mustContinue =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    error = _mm256_or_si256(error, _mm256_xor_si256(mustContinue, faults));
    incomplete = _mm256_subs_epu8(input, _mm256_load_si256(reinterpret_cast<const __m256i*>(kIncompleteAbove)));
    previous = input;
  }
};

__attribute__((target("avx2"))) bool validUtf8Avx2(const unsigned char* data, size_t size) {
  Utf8Blocks blocks{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  size_t at = 0;
  for (; at + 32 <= size; at += 32) blocks.check(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at)));
  // The last bytes, then zeros: a character broken off at the end is a fault.
  alignas(32) unsigned char last[32] = {};
  std::memcpy(last, data + at, size - at);
  blocks.check(_mm256_load_si256(reinterpret_cast<const __m256i*>(last)));
  const __m256i error = _mm256_or_si256(blocks.error, blocks.incomplete);
  return _mm256_testz_si256(error, error) != 0;
}

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

std::size_t validUtf8Length(std::string_view bytes) {
  if (isValidUtf8(bytes)) return bytes.size();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t characterStart = 0;
  uint64_t state = kAccept;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    state = (kUtf8Table[data[i]] >> state) & 63;
    if (state == kRejected) return characterStart;
    if (state == kAccept) characterStart = i + 1;
  }
  return characterStart;
}

bool isValidUtf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
#if defined(__x86_64__) && defined(__GNUC__)
  if (size >= 64 && hasAvx2()) return validUtf8Avx2(data, size);
#endif
  if (size < 256) return utf8State(data, size, kAccept) == kAccept;
  // Four parts run side by side, so the processor works on four chains at once. Each cut lies
  // just before a byte that is not a continuation byte: no character spans it, so the whole is
  // UTF-8 exactly when every part is.
  constexpr size_t kWays = 4;
  size_t cuts[kWays + 1];
  cuts[0] = 0;
  cuts[kWays] = size;
  for (size_t k = 1; k < kWays; ++k) {
    size_t c = size * k / kWays;
    for (size_t back = 0; back < 4 && c > cuts[k - 1] && (data[c] & 0xC0) == 0x80; ++back) --c;
    if ((data[c] & 0xC0) == 0x80) return false;  // more continuation bytes in a row than a character has
    cuts[k] = c;
  }
  const unsigned char* p[kWays];
  size_t n[kWays];
  for (size_t k = 0; k < kWays; ++k) {
    p[k] = data + cuts[k];
    n[k] = cuts[k + 1] - cuts[k];
  }
  const size_t common = std::min(std::min(n[0], n[1]), std::min(n[2], n[3]));
  uint64_t s0 = kAccept, s1 = kAccept, s2 = kAccept, s3 = kAccept;
  for (size_t i = 0; i < common; ++i) {
    s0 = (kUtf8Table[p[0][i]] >> s0) & 63;
    s1 = (kUtf8Table[p[1][i]] >> s1) & 63;
    s2 = (kUtf8Table[p[2][i]] >> s2) & 63;
    s3 = (kUtf8Table[p[3][i]] >> s3) & 63;
  }
  s0 = utf8State(p[0] + common, n[0] - common, s0);
  s1 = utf8State(p[1] + common, n[1] - common, s1);
  s2 = utf8State(p[2] + common, n[2] - common, s2);
  s3 = utf8State(p[3] + common, n[3] - common, s3);
  return (s0 | s1 | s2 | s3) == kAccept;
}

namespace {

// The length of the sequence a byte opens by its bits alone: 1 for ASCII, 2 to 4 for a lead byte,
// 0 for a continuation byte or a byte UTF-8 never uses.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 0;
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// "第 L 行，第 N 字节": the line (from 1) and the byte (from 1) of `at` in `bytes`.
std::string placeText(std::string_view bytes, std::size_t at) {
  const auto lines = std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  return "第 " + std::to_string(lines + 1) + " 行，第 " + std::to_string(at + 1) + " 字节";
}

}  // namespace

Utf8Judgement judgeUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) return {Utf8Form::Valid, bytes.size()};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  // A text cut short, the common fault, is told at the speed of the valid case: the start of its
  // last character, and everything before it valid.
  std::size_t last = size;
  while (last > 0 && size - last < 3 && isContinuation(data[last - 1])) --last;
  if (last > 0) {
    --last;
    const std::size_t length = sequenceLength(data[last]);
    if (length > size - last && utf8State(data + last, size - last, kAccept) != kRejected &&
        isValidUtf8(bytes.substr(0, last))) {
      return {Utf8Form::CutEnd, last};
    }
  }
  std::optional<std::size_t> faulty;
  for (std::size_t at = 0; at < size;) {
    const std::size_t length = sequenceLength(data[at]);
    if (length == 0) return {Utf8Form::NotUtf8, at};
    std::size_t have = 1;
    while (have < length && at + have < size && isContinuation(data[at + have])) ++have;
    if (have < length) {
      if (at + have < size) return {Utf8Form::NotUtf8, at};
      // The bytes end inside the character: cut off, when what stands of it can begin a character.
      if (faulty) return {Utf8Form::Faulty, *faulty};
      return {utf8State(data + at, have, kAccept) == kRejected ? Utf8Form::Faulty : Utf8Form::CutEnd, at};
    }
    if (!faulty && utf8State(data + at, length, kAccept) != kAccept) faulty = at;
    at += length;
  }
  if (faulty) return {Utf8Form::Faulty, *faulty};
  return {Utf8Form::Valid, size};
}

TextEncoding utf8OrGb18030(std::string_view bytes) {
  const Utf8Judgement judgement = judgeUtf8(bytes);
  switch (judgement.form) {
    case Utf8Form::Valid: return {Encoding::Utf8, {}};
    case Utf8Form::CutEnd:
      return {std::nullopt, "末尾被截断：UTF-8 文本的最后一个字符不完整（" + placeText(bytes, judgement.at) + "）"};
    case Utf8Form::Faulty:
      return {std::nullopt,
              "不是有效的 UTF-8 文本（" + placeText(bytes, judgement.at) + "起的字节不是任何字符的编码）"};
    case Utf8Form::NotUtf8: break;
  }
  const std::string_view unmarked = bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
  if (isValidIn(unmarked, Encoding::Gb18030)) return {Encoding::Gb18030, {}};
  return {std::nullopt, "文本既不是 UTF-8 也不是 GB18030 编码"};
}

void appendUtf8(std::string& out, std::uint32_t code) {
  assert(code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF));
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

bool isValidIn(std::string_view bytes, Encoding encoding) {
  if (encoding == Encoding::Utf8) return isValidUtf8(bytes);
  std::u16string ignored;
  return decode(bytes, encoding, ignored);
}

std::string toUtf8(std::string_view bytes, Encoding encoding) {
  if (encoding == Encoding::Utf8) {
    if (!isValidUtf8(bytes)) throw Error("转换文本编码失败：内容不是有效的 UTF-8 文本");
    return std::string(bytes);
  }
  std::u16string text;
  if (!decode(bytes, encoding, text)) {
    throw Error(std::string("转换文本编码失败：内容不是有效的 ") + displayName(encoding) + " 文本");
  }
  return utf16ToUtf8(text);
}

std::string fromUtf8(std::string_view utf8, Encoding encoding) {
  if (!isValidUtf8(utf8)) throw Error("转换文本编码失败：文本不是有效的 UTF-8");
  if (encoding == Encoding::Utf8) return std::string(utf8);
  std::u16string text = utf8ToUtf16(utf8);
  Converter converter = openStrict(encoding);
  UErrorCode status = U_ZERO_ERROR;
  int32_t capacity = UCNV_GET_MAX_BYTES_FOR_STRING(static_cast<int32_t>(text.size()),
                                                   ucnv_getMaxCharSize(converter.get()));
  std::string out(static_cast<size_t>(capacity), '\0');
  int32_t length = ucnv_fromUChars(converter.get(), out.data(), capacity, text.data(),
                                   static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    throw Error(std::string("转换文本编码失败：文本中有 ") + displayName(encoding) + " 无法表示的字符");
  }
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string repairZipMemberName(std::string_view rawName, bool utf8Mark) {
  const Utf8Form form = judgeUtf8(rawName).form;
  if (form == Utf8Form::Valid) return std::string(rawName);
  if (!utf8Mark && form == Utf8Form::NotUtf8) {
    std::u16string text;
    if (decode(rawName, Encoding::Gbk, text)) return utf16ToUtf8(text);
  }
  return toUtf8(rawName, Encoding::Cp437);  // every byte is a character of code page 437
}

}  // namespace veltora::platform
