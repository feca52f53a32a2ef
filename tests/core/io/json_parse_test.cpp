#include "core/io/json_parse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace veltora::io {
namespace json_parse_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Ordered = nlohmann::ordered_json;

std::string nested(int levels, char open = '[', char close = ']') {
  return std::string(levels, open) + std::string(levels, close);
}

std::string failure(std::string_view text, std::string_view what = "测试文本", int maxDepth = kMaxJsonDepth) {
  try {
    (void)parseJsonWithin<nlohmann::json>(text, what, maxDepth);
  } catch (const JsonError& error) {
    return error.what();
  }
  return "taken";
}

// The documents the parser builds are those of the library's own parser, member order of ordered
// documents included; a repeated member keeps its first place and its last value, in small objects
// and in objects large enough to be indexed.
TEST(JsonParse, BuildsTheLibrarysDocuments) {
  std::string large = "{";
  for (int k = 0; k < 40; ++k) large += "\"m" + std::to_string(39 - k) + "\": " + std::to_string(k) + ", ";
  large += "\"m5\": \"last\", \"m39\": [1, {\"b\": 2, \"a\": 1, \"b\": 3}]}";
  const std::vector<std::string> texts = {
      R"({"b": 1, "a": [true, false, null, -1, 18446744073709551615, 2.5e-3, "文"], "c": {}})",
      R"([[], {}, [[1]], {"x": {"y": {"z": "\u4e2d\n"}}}])",
      R"({"k": 1, "j": 2, "k": 3})",
      R"(  "just a text"  )",
      "42",
      large,
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(parseJsonWithin<nlohmann::json>(text), nlohmann::json::parse(text)) << text;
    const Ordered ordered = parseJsonWithin<Ordered>(text);
    EXPECT_EQ(ordered.dump(), Ordered::parse(text).dump()) << text;
  }
  const Ordered repeated = parseJsonWithin<Ordered>(large);
  EXPECT_EQ(repeated.size(), 40u);
  EXPECT_EQ(repeated.begin().key(), "m39");
  EXPECT_EQ(repeated["m5"], "last");
  EXPECT_EQ(repeated["m39"][1].dump(), R"({"b":3,"a":1})");
}

// Nesting is bounded while parsing: 100 levels are taken, 101 and 100,000 (arrays, objects, mixed)
// are refused with a sentence naming what was read, before any deep document exists.
TEST(JsonParse, RefusesNestingBeyondTheBound) {
  EXPECT_EQ(parseJsonWithin<nlohmann::json>(nested(100)), nlohmann::json::parse(nested(100)));
  std::string deepObjects;
  for (int level = 0; level < 100'000; ++level) deepObjects += "{\"a\":";
  deepObjects += "1" + std::string(100'000, '}');
  std::string mixed;
  for (int level = 0; level < 50'000; ++level) mixed += "[{\"k\":";
  for (const std::string& text : {nested(101), nested(100'000), deepObjects, mixed, "{\"结果\": " + nested(100'000) + "}"}) {
    EXPECT_EQ(failure(text), "测试文本的嵌套超过 100 层") << text.substr(0, 20);
    try {
      (void)parseJsonWithin<Ordered>(text, "测试文本");
      ADD_FAILURE() << "taken";
    } catch (const JsonTooDeep& error) {
      EXPECT_TRUE(error.tooDeep());
    }
  }
  EXPECT_EQ(failure(nested(2), "x", 2), "taken");
  EXPECT_EQ(failure(nested(3), "x", 2), "x的嵌套超过 2 层");
}

// The elements of a top-level array go to the caller one by one, in order, complete, and the array
// returned is empty; other documents are returned whole; what the caller throws ends the parse, and
// the bound holds inside the elements.
TEST(JsonParse, ArrayElementsAreHandedOverOneByOne) {
  std::vector<std::string> seen;
  const std::function<void(Ordered&)> keep = [&](Ordered& item) { seen.push_back(item.dump()); };
  const Ordered rest = parseJsonArrayWithin<Ordered>(R"([1, {"b": [2], "a": null}, [3, [4]], "x", []])", "t", keep);
  EXPECT_EQ(rest, Ordered::array());
  EXPECT_EQ(seen, (std::vector<std::string>{"1", R"({"b":[2],"a":null})", "[3,[4]]", "\"x\"", "[]"}));
  seen.clear();
  const Ordered whole = parseJsonArrayWithin<Ordered>(R"({"a": [1, 2]})", "t", keep);
  EXPECT_EQ(whole.dump(), R"({"a":[1,2]})");
  EXPECT_TRUE(seen.empty());
  int taken = 0;
  const std::function<void(Ordered&)> refuse = [&](Ordered&) {
    if (++taken == 2) throw Error("第二条不要");
  };
  EXPECT_THROW(parseJsonArrayWithin<Ordered>("[1, 2, 3]", "t", refuse), Error);
  EXPECT_EQ(taken, 2);
  try {
    parseJsonArrayWithin<Ordered>("[1, " + nested(100'000) + "]", "t", keep);
    ADD_FAILURE() << "taken";
  } catch (const JsonError& error) {
    EXPECT_TRUE(error.tooDeep());
  }
}

// Text that is not JSON: a Chinese sentence naming what was read and where, by line and by column
// counted in characters; the library's own description stays out of the message, and so do the
// bytes of the text that are not UTF-8.
TEST(JsonParse, FailuresNameWhatWasReadAndWhereInChinese) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "文本在第 1 行第 1 列处意外结束"},
      {"not json", "第 1 行第 2 列处有语法错误"},
      {"{\"a\": [1, 2", "文本在第 1 行第 12 列处意外结束"},
      {"[1,]", "第 1 行第 4 列处有语法错误"},
      {"{'a': 1}", "第 1 行第 2 列处有语法错误"},
      {"[1] [2]", "第 1 行第 5 列处有语法错误"},
      {"{\n  \"a\": 1,\n  \"b\": ]\n}", "第 3 行第 8 列处有语法错误"},
      {"{\"名称\": 值}", "第 1 行第 8 列（该行第 12 个字节）处有语法错误"},
      {"[1, 1e999999]", "第 1 行第 12 列处的数值超出了可以表示的范围"},
  };
  for (const auto& [text, place] : cases) {
    EXPECT_EQ(failure(text, "方案文件 a.json "), "方案文件 a.json 不是有效的 JSON：" + place) << text;
  }
  // After characters of several bytes the column in characters is what an editor shows, and the
  // byte the parser names on the console follows it, so that the box and the console line agree.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(failure("{\"姓名\": {\"张三\": \"甲\" \"乙\"}}", "密钥文件 "),
            "密钥文件 不是有效的 JSON：第 1 行第 21 列（该行第 33 个字节）处有语法错误");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("line 1, column 33"));
  // Text that is not UTF-8 (a GBK answer, a cut character) is said to be so, at the one place the
  // parser names on the console too: its line and the byte counted in that line.
  const std::string gbkAnswer = "{\"choices\": [{\"message\": {\"content\": \"" + std::string(120, 'x') +
                                "\xB2\xBB\xCA\xC7\"}}]}";
  const std::tuple<std::string, std::string, std::string> notUtf8[] = {
      {"[\"a\", \xE4\xB8]", "第 1 行第 7 个字节处", "line 1, column 7"},
      {gbkAnswer, "第 1 行第 159 个字节处", "line 1, column 159"},
      {"{\n  \"名称\": \"\xFF\"\n}", "第 2 行第 14 个字节处", "line 2, column 14"},
  };
  for (const auto& [text, place, console] : notUtf8) {
    ::testing::internal::CaptureStderr();
    try {
      (void)parseJsonWithin<nlohmann::json>(text, "模型服务的回答");
      ADD_FAILURE() << "taken: " << text;
    } catch (const JsonError& error) {
      EXPECT_FALSE(error.tooDeep());
      EXPECT_EQ(std::string(error.what()), "模型服务的回答不是 UTF-8 文本（" + place + "）");
    }
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr(console)) << text;
  }
}

// An escape of a surrogate that no other escape pairs is JSON, but no character. Without a record
// the text is refused at the first of them, saying so (not a syntax error); with one, each is read
// as U+FFFD and the record says how many there were. Pairs, escaped backslashes and faults before
// the first of them read as the library reads them.
TEST(JsonParse, UnpairedSurrogateEscapesAreReadAsJsonAllowsAndSaidAsWhatTheyAre) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string refused;                 // the sentence without a record ("" for a text that is taken)
    std::optional<nlohmann::json> read;  // what the text reads as with a record (nullopt: refused as well)
    std::size_t count = 0;
    std::string first;
  };
  const Case cases[] = {
      {R"(["a\ud800b"])", "第 1 行第 4 列处的 \\ud800 是未配对的代理项转义", nlohmann::json{"a" + replacement + "b"}, 1, R"(\ud800)"},
      {R"(["\udc00"])", "第 1 行第 3 列处的 \\udc00 是未配对的代理项转义", nlohmann::json{replacement}, 1, R"(\udc00)"},
      {R"({"原因": "缺\uD800少", "\uDBFF": "\udc00\ud83d\ude00"})", "第 1 行第 10 列处的 \\uD800 是未配对的代理项转义",
       nlohmann::json{{"原因", "缺" + replacement + "少"}, {replacement, replacement + "\xF0\x9F\x98\x80"}}, 3, R"(\uD800)"},
      {R"(["\ud800\ud800\udc00"])", "第 1 行第 3 列处的 \\ud800", nlohmann::json{replacement + "\xF0\x90\x80\x80"}, 1, R"(\ud800)"},
      {"[\"\u4e2d\",\n \"x\\ud800\"]", "第 2 行第 4 列处的 \\ud800", nlohmann::json{"\xE4\xB8\xAD", "x" + replacement}, 1, R"(\ud800)"},
      {R"(["\ud83d\ude00", "\\ud800"])", "", nlohmann::json{"\xF0\x9F\x98\x80", "\\ud800"}, 0, ""},
      {R"([1,, "\ud800"])", "不是有效的 JSON：第 1 行第 4 列处有语法错误", std::nullopt, 1, R"(\ud800)"},
      {R"(["\ud800",])", "第 1 行第 3 列处的 \\ud800", std::nullopt, 1, R"(\ud800)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.refused.empty()) {
      EXPECT_EQ(parseJsonWithin<nlohmann::json>(c.text), *c.read);
    } else {
      EXPECT_THAT(failure(c.text, "模型的回答"), StartsWith("模型的回答"));
      EXPECT_THAT(failure(c.text, "模型的回答"), HasSubstr(c.refused));
      if (c.refused.find("代理项") != std::string::npos) {
        EXPECT_THAT(failure(c.text, "模型的回答"), StartsWith("模型的回答不能读作文本："));
        EXPECT_THAT(failure(c.text, "模型的回答"), ::testing::EndsWith("，不代表任何字符"));
      }
    }
    LoneSurrogates replaced;
    if (c.read) {
      EXPECT_EQ(parseJsonWithin<nlohmann::json>(c.text, "模型的回答", replaced), *c.read);
      EXPECT_EQ(parseJsonWithin<Ordered>(c.text, "模型的回答", replaced).dump(), Ordered(*c.read).dump());
    } else {
      EXPECT_THROW(parseJsonWithin<nlohmann::json>(c.text, "模型的回答", replaced), JsonError);
    }
    EXPECT_EQ(replaced.count, c.count);
    EXPECT_EQ(replaced.first, c.first);
  }
  // A fault after the replaced escapes is said at its own place, in characters of the text as read.
  LoneSurrogates replaced;
  try {
    (void)parseJsonWithin<nlohmann::json>(R"(["\ud800" 1])", "模型的回答", replaced);
    ADD_FAILURE() << "taken";
  } catch (const JsonError& error) {
    EXPECT_EQ(std::string(error.what()), "模型的回答不是有效的 JSON：第 1 行第 11 列处有语法错误");
  }
  LoneSurrogates two{2, R"(\ud800)"};
  EXPECT_EQ(loneSurrogateNote("模型的回答", two),
            "模型的回答中有 2 个未配对的代理项转义（如 \\ud800），不代表任何字符，已读作替换字符 U+FFFD（" + replacement + "）");
  EXPECT_EQ(loneSurrogateNote("模型的回答", LoneSurrogates{}), "");
}

// Product code reads JSON only through parseJsonWithin: any other way into the library's parser
// (parse, accept, sax_parse, the binary formats, the stream operator, the _json literal) in the
// programs' sources fails this check. Tests may parse their own fixtures.
TEST(JsonParse, ProductCodeParsesJsonOnlyThroughTheBoundedParser) {
  namespace fs = std::filesystem;
  const fs::path top = VELTORA_SOURCE_DIR;
  const std::regex ways(
      R"((json|Json|JSON|TraceEntry)(<[^>]*>)?\s*::\s*(parse|accept|sax_parse|from_cbor|from_msgpack|from_ubjson|)"
      R"(from_bjdata|from_bson)\b|\bsax_parse\s*\(|"\s*_json\b|\bjson_sax_dom(_callback)?_parser\b)");
  // A stream read into a JSON value: `in >> value` where value was declared as a JSON type.
  const std::regex jsonVariable(R"(\b(?:nlohmann::)?(?:ordered_)?json\s+([A-Za-z_][A-Za-z_0-9]*)\s*[;={(])");
  std::vector<std::string> found;
  std::size_t files = 0;
  for (const char* folder : {"core", "workbench", "quality", "basicstats", "launcher"}) {
    for (const auto& entry : fs::recursive_directory_iterator(top / folder)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
      const std::string relative = entry.path().lexically_relative(top).generic_string();
      if (relative == "core/io/json_parse.h") continue;
      ++files;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.find("json") == std::string::npos && text.find("Json") == std::string::npos &&
          text.find("JSON") == std::string::npos && text.find("TraceEntry") == std::string::npos)
        continue;
      std::vector<std::string> variables;
      for (auto it = std::sregex_iterator(text.begin(), text.end(), jsonVariable); it != std::sregex_iterator(); ++it)
        variables.push_back((*it)[1]);
      std::size_t start = 0;
      while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::string place = relative + ":" + line;
        std::string lower = line;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool worthAsking = lower.find("json") != std::string::npos || lower.find("sax") != std::string::npos ||
                                 line.find("TraceEntry") != std::string::npos || line.find(">>") != std::string::npos;
        if (!worthAsking) continue;
        bool hit = std::regex_search(line, ways);
        for (const std::string& name : variables) {
          if (line.find(">> " + name) != std::string::npos || line.find(">>" + name) != std::string::npos) hit = true;
        }
        if (hit) found.push_back(place);
      }
    }
  }
  EXPECT_GT(files, 100u);
  EXPECT_THAT(found, ::testing::IsEmpty());
}

}  // namespace json_parse_test
}  // namespace veltora::io
