#include "core/platform/encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/platform/error.h"

namespace veltora::platform {
namespace encoding_test {

// 中文 in UTF-8 and in GBK.
const std::string kZhongwenUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";
const std::string kZhongwenGbk = "\xD6\xD0\xCE\xC4";

TEST(Utf8Validity, AcceptsWellFormedAndRejectsMalformedSequences) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {kZhongwenUtf8, true},
      {"\xF0\x9F\x98\x80", true},      // U+1F600, four bytes
      {kZhongwenGbk, false},           // GBK bytes
      {"\xC0\xAF", false},             // overlong "/"
      {"\xE0\x80\xAF", false},         // overlong, three bytes
      {"\xED\xA0\x80", false},         // surrogate U+D800
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {"\xE4\xB8", false},             // truncated
      {"\x80", false},                 // lone continuation byte
      // Long ASCII runs (checked a word at a time) next to other characters and faults.
      {"a run of ASCII text, 8+ bytes " + std::string(kZhongwenUtf8) + " and 20 more ASCII bytes", true},
      {"exactly sixteen!\x80", false},
      {"12345678\xE4\xB8", false},
      {"1234567\xC0\xAF" "12345678", false},
      {"\xE4\xB8" "A", false},         // a three-byte character broken off
      {"\xEF\xBF\xBD\xE1\x80\x80", true},  // U+FFFD, U+1000
  };
  for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

// Long texts are checked in parts side by side: a fault is found wherever it lies, also just
// before, on or after a place where the text is cut into parts, and a character is never judged
// broken because a cut falls inside it.
TEST(Utf8Validity, LongTextsAreJudgedWhereverAFaultLies) {
  std::string base;
  const char* characters[] = {"a", ",", "\xE4\xB8\xAD", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xED\x9F\xBF", "\n"};
  for (size_t i = 0; base.size() < 700; ++i) base += characters[(i * 5 + i / 3) % 7];
  ASSERT_TRUE(isValidUtf8(base));
  struct Insert {
    const char* bytes;
    bool valid;
  };
  const Insert inserts[] = {
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
      {"\x80", false},                    // lone continuation byte
      {"\xE4\xB8", false},                // truncated
      {"\xED\xA0\x80", false},            // surrogate
      {"\xE0\x9F\xBF", false},            // overlong
      {"\xFF", false},
      {"\xC3\xA9\x80\x80\x80\x80\x80", false},  // a run of continuation bytes
  };
  // At every character boundary of the text, cut to lengths around the four parts' cuts.
  for (size_t length : {256, 301, 700}) {
    const std::string text = base.substr(0, base.find_first_of(",an", length));
    ASSERT_TRUE(isValidUtf8(text)) << length;
    for (size_t at = 0; at <= text.size(); ++at) {
      if (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
      for (const Insert& insert : inserts) {
        std::string changed = text;
        changed.insert(at, insert.bytes);
        EXPECT_EQ(isValidUtf8(changed), insert.valid) << ::testing::PrintToString(insert.bytes) << " at " << at;
      }
    }
  }
}

// A plain decoder by the definition of UTF-8: the reference the fast checks are held to.
bool plainUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t length;
    uint32_t point;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c >> 5) == 6) {
      length = 2, point = c & 0x1F;
    } else if ((c >> 4) == 14) {
      length = 3, point = c & 0x0F;
    } else if ((c >> 3) == 30) {
      length = 4, point = c & 0x07;
    } else {
      return false;
    }
    if (i + length > s.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b >> 6) != 2) return false;
      point = point << 6 | (b & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Random texts of characters at the edges of each length, with now and then a random byte, of
// every length around the blocks the check works in: judged as the plain decoder judges them.
TEST(Utf8Validity, AgreesWithAPlainDecoderOnRandomTexts) {
  const std::vector<std::string> pieces = {"a", "\n", std::string(1, '\0'), "\x7F", "\xC2\x80", "\xDF\xBF",
                                           "\xE0\xA0\x80", "\xE4\xB8\xAD", "\xED\x9F\xBF", "\xEE\x80\x80",
                                           "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
  std::mt19937 random(20261217);
  size_t valid = 0;
  for (int round = 0; round < 40000; ++round) {
    const size_t length = random() % 200;
    const bool faulty = round % 2 == 1;
    std::string text;
    while (text.size() < length) {
      if (faulty && random() % 40 == 0) {
        text += static_cast<char>(random() % 256);
      } else {
        text += pieces[random() % pieces.size()];
      }
    }
    const bool expected = plainUtf8(text);
    valid += expected;
    ASSERT_EQ(isValidUtf8(text), expected) << ::testing::PrintToString(text);
  }
  EXPECT_GT(valid, 20000u);
  EXPECT_LT(valid, 40000u);
}

TEST(Encodings, RoundTripChineseThroughEachEncoding) {
  const std::string text = "药物警戒 report 2024 ☺";
  for (Encoding encoding : {Encoding::Utf8, Encoding::Gb18030}) {
    EXPECT_EQ(toUtf8(fromUtf8(text, encoding), encoding), text);
  }
  EXPECT_EQ(fromUtf8(kZhongwenUtf8, Encoding::Gbk), kZhongwenGbk);
  EXPECT_EQ(toUtf8(kZhongwenGbk, Encoding::Gbk), kZhongwenUtf8);
  EXPECT_EQ(toUtf8(kZhongwenGbk, Encoding::Gb18030), kZhongwenUtf8);
  // Code page 437: the DOS reading of the same bytes, and back.
  EXPECT_EQ(toUtf8(kZhongwenGbk, Encoding::Cp437), "╓╨╬─");
  EXPECT_EQ(fromUtf8("Café ÄÖ", Encoding::Cp437), "Caf\x82 \x8E\x99");
}

TEST(Encodings, Gb18030ReachesCharactersOutsideGbk) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  std::string encoded = fromUtf8(emoji, Encoding::Gb18030);
  EXPECT_EQ(encoded.size(), 4u);
  EXPECT_EQ(toUtf8(encoded, Encoding::Gb18030), emoji);
  EXPECT_THROW(fromUtf8(emoji, Encoding::Gbk), Error);
}

TEST(Encodings, InvalidInputIsAnErrorNotAReplacement) {
  EXPECT_THROW(toUtf8("\xD6", Encoding::Gbk), Error);          // lead byte without trail
  EXPECT_THROW(toUtf8("\xD6\xD0\xFF", Encoding::Gbk), Error);  // 0xFF alone (code page 936 only)
  EXPECT_THROW(toUtf8("\x80", Encoding::Gbk), Error);          // euro sign of code page 936
  EXPECT_THROW(toUtf8("\xAA\xA1", Encoding::Gbk), Error);      // user-defined area
  EXPECT_THROW(toUtf8(kZhongwenGbk, Encoding::Utf8), Error);
  EXPECT_THROW(fromUtf8("中文", Encoding::Cp437), Error);       // not in code page 437
  EXPECT_THROW(fromUtf8(kZhongwenGbk, Encoding::Gb18030), Error);  // input is not UTF-8
  EXPECT_TRUE(isValidIn(kZhongwenGbk, Encoding::Gbk));
  EXPECT_FALSE(isValidIn("\xD6\xD0\xFF", Encoding::Gbk));
  EXPECT_TRUE(isValidIn("\x80\xFF", Encoding::Cp437));  // every byte is a CP437 character
}

// The one rule that tells UTF-8 from a legacy encoding: only bytes that are not built as UTF-8 are
// another encoding's; UTF-8 cut short or holding a sequence no writer makes is UTF-8 with a fault.
TEST(Utf8Judgement, TellsUtf8WithAFaultFromBytesThatAreNoUtf8) {
  const std::string long_ = std::string(300, 'a') + kZhongwenUtf8;  // past the fast check's short texts
  struct Case {
    std::string bytes;
    Utf8Form form;
    std::size_t at;
  };
  const Case cases[] = {
      {"", Utf8Form::Valid, 0},
      {kZhongwenUtf8, Utf8Form::Valid, 6},
      // Cut inside the last character, by one, two or three bytes.
      {kZhongwenUtf8.substr(0, 5), Utf8Form::CutEnd, 3},
      {kZhongwenUtf8.substr(0, 4), Utf8Form::CutEnd, 3},
      {"a\xF0\x9F\x98", Utf8Form::CutEnd, 1},
      {long_ + "\xE4\xB8", Utf8Form::CutEnd, long_.size()},
      // Built as UTF-8, but no character: overlong (C0 AF is GB18030's 蜡), surrogate, beyond U+10FFFF.
      {"/tmp/\xC0\xAF", Utf8Form::Faulty, 5},
      {"\xE0\x80\xAF" + kZhongwenUtf8, Utf8Form::Faulty, 0},
      {"a\xED\xA0\x80", Utf8Form::Faulty, 1},
      {"a\xF4\x90\x80\x80", Utf8Form::Faulty, 1},
      {"\xF5\x80\x80\x80", Utf8Form::Faulty, 0},
      // The first fault is named, also when the end is cut too.
      {"\xC0\xAF" "a\xE4\xB8", Utf8Form::Faulty, 0},
      // A cut piece that can begin no character is a fault, not a cut.
      {"a\xED\xA0", Utf8Form::Faulty, 1},
      // Not built as UTF-8: GB18030 text, a lone continuation byte, a lead byte before ASCII, F8-FF.
      {kZhongwenGbk, Utf8Form::NotUtf8, 0},
      {"ab\x80", Utf8Form::NotUtf8, 2},
      {"a\xE4\xB8" "b", Utf8Form::NotUtf8, 1},
      {"\xC0\xAF\xFF", Utf8Form::NotUtf8, 2},
      {long_ + "\xE4\xB8\x2C", Utf8Form::NotUtf8, long_.size()},
  };
  for (const Case& c : cases) {
    const Utf8Judgement judgement = judgeUtf8(c.bytes);
    EXPECT_EQ(judgement.form, c.form) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(judgement.at, c.at) << ::testing::PrintToString(c.bytes);
  }
}

// What a reader of UTF-8 or GB18030 files makes of bytes by that rule: UTF-8 cut short is never
// read as GB18030, even where its bytes happen to be GB18030 (编号 as GB18030 reads 缂栧彿).
TEST(Utf8Judgement, FilesAreGb18030OnlyWhereTheyAreNoUtf8AtAll) {
  const std::string header = "编号,名称\n1,";
  const std::string cut = header + "\xE7\x94";  // 甲 cut after two of its three bytes
  ASSERT_EQ(toUtf8(cut, Encoding::Gb18030), "缂栧彿,鍚嶇О\n1,鐢");
  struct Case {
    std::string bytes;
    std::optional<Encoding> encoding;
    std::string fault;
  };
  const Case cases[] = {
      {header + "甲", Encoding::Utf8, ""},
      {fromUtf8(header + "甲", Encoding::Gb18030), Encoding::Gb18030, ""},
      {"\xEF\xBB\xBF" + fromUtf8("名称", Encoding::Gb18030), Encoding::Gb18030, ""},
      {cut, std::nullopt, "末尾被截断：UTF-8 文本的最后一个字符不完整（第 2 行，第 17 字节）"},
      {"{'settingdir': '/tmp/\xC0\xAF'}", std::nullopt,
       "不是有效的 UTF-8 文本（第 1 行，第 22 字节起的字节不是任何字符的编码）"},
      {"a\nb\n\x80\xFF", std::nullopt, "文本既不是 UTF-8 也不是 GB18030 编码"},
  };
  for (const Case& c : cases) {
    const TextEncoding found = utf8OrGb18030(c.bytes);
    EXPECT_EQ(found.encoding, c.encoding) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(found.fault, c.fault) << ::testing::PrintToString(c.bytes);
  }
}

TEST(ZipMemberNameRepair, TriesUtf8ThenGbkThenCodePage437) {
  struct Case {
    const char* what;
    std::string raw;
    bool mark;
    std::string repaired;
  };
  const Case cases[] = {
      {"ascii", "sub/a.xlsx", false, "sub/a.xlsx"},
      {"GBK bytes without the mark (Chinese Windows)", kZhongwenGbk + ".xls", false, "中文.xls"},
      {"UTF-8 bytes without the mark", kZhongwenUtf8 + ".xls", false, "中文.xls"},
      {"UTF-8 with the mark", "资源库/" + kZhongwenUtf8 + ".xls", true, "资源库/中文.xls"},
      {"neither UTF-8 nor GBK: code page 437 reading", "Caf\x82.txt", false, "Café.txt"},
      {"GBK lead byte before an invalid trail", "\x8E\xFF.txt", false, "Ä\u00A0.txt"},
      {"separators are kept", "a\\" + kZhongwenGbk, false, "a\\中文"},
      // A marked name is UTF-8 by the archive's statement; it is never re-read as GBK.
      {"marked Latin name", "\xC3\xA9\xC3\xA9.txt", true, "éé.txt"},
      {"marked but not UTF-8", "Caf\x82.txt", true, "Café.txt"},
      // UTF-8 with a fault is no GBK name, though its bytes would read as one (蜡, 涓).
      {"an overlong UTF-8 \"/\"", "a\xC0\xAF" "b", false, "a└»b"},
      {"UTF-8 cut inside its last character", "a/\xE4\xB8", false, "a/Σ╕"},
  };
  for (const Case& c : cases) EXPECT_EQ(repairZipMemberName(c.raw, c.mark), c.repaired) << c.what;
}

}  // namespace encoding_test
}  // namespace veltora::platform
