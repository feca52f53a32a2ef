#include "core/text/segmenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/error.h"
#include "core/text/pyliteral.h"
#include "core/text/unicode.h"

namespace veltora::text {
namespace segmenter_test {

namespace fs = std::filesystem;

const Segmenter& builtSegmenter() {
  static const Segmenter segmenter = Segmenter::load(VELTORA_SEGMENTER_DATA);
  return segmenter;
}

std::vector<std::string> strings(const std::vector<std::string_view>& tokens) {
  return {tokens.begin(), tokens.end()};
}

struct Case {
  std::string label;
  std::string text;
  std::vector<std::string> tokens;
};

// The sentence table with the tokens the reference package gives (segmenter_cases.py wrote it).
std::vector<Case> referenceCases() {
  std::ifstream in(fs::path(VELTORA_TEST_DIR) / "segmenter_expected.txt", std::ios::binary);
  EXPECT_TRUE(in) << "fixture missing";
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const PyValue value = parsePyLiteral(line);
    Case c;
    c.label = value.items().at(0).asStr();
    c.text = value.items().at(1).asStr();
    for (const PyValue& token : value.items().at(2).items()) c.tokens.push_back(token.asStr());
    cases.push_back(std::move(c));
  }
  return cases;
}

class TempFolder {
 public:
  TempFolder() {
    path_ = fs::temp_directory_path() /
            ("veltora_segmenter_test_" + std::to_string(std::random_device{}()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }
  fs::path write(const std::string& name, const std::string& content) const {
    const fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  fs::path path_;
};

// A package folder with a tiny dictionary and a model that joins any two known characters into
// one word.
void writeTinyPackage(const TempFolder& folder, const std::string& dictionary) {
  folder.write("dict.txt", dictionary);
  folder.write("finalseg/prob_start.py",
               "from __future__ import unicode_literals\n"
               "P={'B': -0.5, 'E': -3.14e+100, 'M': -3.14e+100, 'S': -1.0}\n");
  folder.write("finalseg/prob_trans.py",
               "P={'B': {'E': -0.1, 'M': -5.0},\n 'E': {'B': -0.5, 'S': -1.0},\n"
               " 'M': {'E': -0.5, 'M': -1.0},\n 'S': {'B': -0.5, 'S': -1.0}}\n");
  folder.write("finalseg/prob_emit.py",
               "P={'B': {'甲': -1.0, '乙': -1.0, '丙': -1.0},\n"
               " 'E': {'甲': -1.0, '乙': -1.0, '丙': -1.0},\n"
               " 'M': {},\n"
               " 'S': {'\\u7532': -6.0, '乙': -6.0, '丙': -6.0}}\n");
}

TEST(Segmenter, MatchesReferencePackageOnSentenceTable) {
  const std::vector<Case> cases = referenceCases();
  ASSERT_GE(cases.size(), 30u);
  for (const Case& c : cases) {
    EXPECT_EQ(strings(builtSegmenter().cut(c.text)), c.tokens) << c.label << ": " << c.text;
  }
}

TEST(Segmenter, ReusedTokenBufferIsClearedFirst) {
  std::vector<std::string_view> tokens;
  builtSegmenter().cut("头痛恶心", tokens);
  builtSegmenter().cut("", tokens);
  EXPECT_TRUE(tokens.empty());
  builtSegmenter().cut("皮疹 瘙痒", tokens);
  EXPECT_EQ(strings(tokens), (std::vector<std::string>{"皮疹", " ", "瘙痒"}));
}

// Every text, whatever it holds, is covered by its tokens without loss; white space stands alone.
TEST(Segmenter, TokensCoverRandomMixedTextsWithoutLoss) {
  const std::vector<std::string> pieces = {
      "患者", "服用", "后", "出现", "皮疹", "的", "张", "伟", "明", "鿕", "龥", "丨",
      "iPhone", "12", "3.5", "mg", "%", ".", "-", "+", "#", "&", "_", "ALT", "ｍｇ", "１２",
      "，", "。", "、", "（", "）", "“", "”", "…", " ", "  ", "\t", "\n", "\r", "\r\n", "\u3000",
      "\u00a0", "\u200b", "😀", "𠀀", "é", "\xff", "\xc3", "\xe4\xb8", "\xed\xa0\x80", std::string(1, '\0')};
  std::mt19937 random(20240517);
  std::vector<std::string_view> tokens;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    builtSegmenter().cut(text, tokens);
    std::string joined;
    for (const std::string_view token : tokens) {
      ASSERT_FALSE(token.empty()) << text;
      joined += token;
      if (!isValidUtf8(token)) continue;
      // A token holding white space is one white-space character or a CR LF pair.
      bool hasSpace = false;
      for (std::size_t offset = 0; offset < token.size();) {
        if (isPySpace(decodeUtf8(token, offset))) hasSpace = true;
      }
      if (hasSpace) {
        EXPECT_TRUE(token == "\r\n" || codePointLength(token) == 1) << "token '" << token << "'";
      }
    }
    ASSERT_EQ(joined, text);
  }
}

TEST(Segmenter, BytesThatAreNotUtf8AreTokensOfTheirOwn) {
  EXPECT_EQ(strings(builtSegmenter().cut("\xff头痛\xc3")),
            (std::vector<std::string>{"\xff", "头痛", "\xc3"}));
}

TEST(Segmenter, OneLoadedSegmenterCutsFromManyThreads) {
  const std::vector<Case> cases = referenceCases();
  const Segmenter shared = builtSegmenter();  // a copy shares the tables
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread) {
    threads.emplace_back([&, thread] {
      std::vector<std::string_view> tokens;
      for (int round = 0; round < 200; ++round) {
        for (const Case& c : cases) {
          shared.cut(c.text, tokens);
          if (strings(tokens) != c.tokens) ++mismatches[thread];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_THAT(mismatches, ::testing::Each(0));
}

TEST(Segmenter, BuiltDataHoldsTheWholeDictionary) {
  EXPECT_GT(builtSegmenter().wordCount(), 340000u);
  EXPECT_EQ(segmenterDataFolder("/opt/veltora/bin"), fs::path("/opt/veltora/bin/data/segmenter"));
}

TEST(Segmenter, TinySourcesSaveAndLoadToTheSameCuts) {
  TempFolder folder;
  // "甲乙" is a rare word: the route takes the frequent single characters, and a stretch of single
  // characters that is itself a word is not handed to the model (which would join it).
  // "丙丁" is only the prefix of a longer word, so "丙" is not a word and goes to the model.
  writeTinyPackage(folder, "甲 1000\n乙 1000 n\n甲乙 1\n丙丁戊 5 nz\n乙 900\n");
  const Segmenter built = Segmenter::fromSources(SegmenterSources::inPackage(folder.path()));
  EXPECT_EQ(built.wordCount(), 4u);
  const std::vector<std::string> expected = {"甲", "乙", "，", "丙丁戊", "丙乙", "x"};
  EXPECT_EQ(strings(built.cut("甲乙，丙丁戊丙乙x")), expected);
  built.save(folder.path() / "data");
  const Segmenter loaded = Segmenter::load(folder.path() / "data");
  EXPECT_EQ(strings(loaded.cut("甲乙，丙丁戊丙乙x")), expected);
  EXPECT_EQ(loaded.wordCount(), 4u);
  EXPECT_FALSE(fs::exists(folder.path() / "data" / "segmenter.dat.tmp"));
}

TEST(Segmenter, MalformedSourcesAreReportedWithTheirFile) {
  const struct {
    const char* file;
    const char* content;
    const char* message;
  } cases[] = {
      {"dict.txt", "甲 10\n乙\n", "dict.txt”第 2 行缺少词频"},
      {"dict.txt", "甲 10\n乙 -3\n", "dict.txt”第 2 行的词频不是非负整数"},
      {"dict.txt", "甲 0\n", "没有词频大于零的词"},
      {"finalseg/prob_start.py", "Q = {}\n", "prob_start.py”中没有 P= 的表"},
      {"finalseg/prob_start.py", "P={'B': -0.5, 'E': -1, 'M': -1}\n", "缺少状态 S"},
      {"finalseg/prob_trans.py", "P={'B': {'E': oops}}\n", "prob_trans.py”：解析字面量失败"},
      {"finalseg/prob_emit.py", "P={'B': {'甲乙': -1.0}, 'E': {}, 'M': {}, 'S': {}}\n",
       "不是一个字符"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    writeTinyPackage(folder, "甲 10\n");
    folder.write(c.file, c.content);
    try {
      Segmenter::fromSources(SegmenterSources::inPackage(folder.path()));
      ADD_FAILURE() << "no error for " << c.content;
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr(c.message)) << c.content;
    }
  }
  TempFolder empty;
  EXPECT_THROW(Segmenter::fromSources(SegmenterSources::inPackage(empty.path())), Error);
}

TEST(Segmenter, MissingOrDamagedDataFileIsReported) {
  TempFolder folder;
  writeTinyPackage(folder, "甲 1000\n乙 1000\n丙丁戊 5\n");
  Segmenter::fromSources(SegmenterSources::inPackage(folder.path())).save(folder.path());
  const fs::path file = folder.path() / Segmenter::kDataFileName;
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    bytes = buffer.str();
  }

  EXPECT_THAT([&] { Segmenter::load(folder.path() / "nowhere"); },
              ::testing::ThrowsMessage<Error>(::testing::HasSubstr("无法打开文件")));
  const auto damaged = [&](const std::string& content) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    EXPECT_THAT([&] { Segmenter::load(folder.path()); },
                ::testing::ThrowsMessage<Error>(::testing::HasSubstr("已损坏或版本不符")));
  };
  damaged("");
  damaged(bytes.substr(0, bytes.size() - 1));  // cut short
  damaged(bytes + "x");                        // trailing bytes
  std::string wrongMagic = bytes;
  wrongMagic[7] = '9';
  damaged(wrongMagic);
  // A child index past the node table (the first edge's child sits after the header and nodes).
  std::string badChild = bytes;
  std::uint32_t nodeCount = 0;
  std::memcpy(&nodeCount, bytes.data() + 12, 4);
  const std::size_t headerSize = 8 + 6 * 4 + 8 + 8 + 4 * 8 + 16 * 8;
  const std::size_t firstChild = headerSize + nodeCount * 16 + 4;
  const std::uint32_t huge = 0xFFFFFFF0u;
  std::memcpy(badChild.data() + firstChild, &huge, 4);
  damaged(badChild);
}

TEST(Segmenter, AddedWordsAreCutWhole) {
  const Segmenter& base = builtSegmenter();
  const std::string text = "患者使用输液泵后出现静脉炎，输液泵报警";
  const auto plain = strings(base.cut(text));
  ASSERT_EQ(std::count(plain.begin(), plain.end(), "使用输液泵后"), 0);
  const Segmenter withWords = base.withWords({"使用输液泵后", "", "静脉", "静脉炎，"});
  const auto tokens = strings(withWords.cut(text));
  // The longest word at a place wins; the text between the words is cut as before, and the tokens
  // still give the text back.
  EXPECT_EQ(tokens.at(0), "患者");
  EXPECT_EQ(tokens.at(1), "使用输液泵后");
  EXPECT_EQ(tokens.at(3), "静脉炎，");
  std::string joined;
  for (const std::string& token : tokens) joined += token;
  EXPECT_EQ(joined, text);
  // The tail is cut as the package's dictionary cuts it alone.
  const auto tail = strings(base.cut("输液泵报警"));
  EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), tokens.rbegin()));
  // The original keeps its own cut; a copy of the copy keeps both sets of words.
  EXPECT_EQ(strings(base.cut(text)), plain);
  const auto more = strings(withWords.withWords({"报警"}).cut(text));
  EXPECT_EQ(more.back(), "报警");
  EXPECT_EQ(more.at(1), "使用输液泵后");
}

}  // namespace segmenter_test
}  // namespace veltora::text
