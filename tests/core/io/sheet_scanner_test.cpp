#include "core/io/sheet_scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veltora::io {
namespace sheet_scanner_test {

using ::testing::HasSubstr;

// Records the events as one line of text.
struct Recorder : SheetScanner::Handler {
  std::string log;
  int capture = 0;
  void start(std::string_view name, const std::vector<XmlAttribute>& attributes) override {
    log += "<" + std::string(name);
    for (const auto& a : attributes) log += " " + std::string(a.name) + "=" + std::string(a.value);
    log += ">";
    if (name == "v" || name == "t") ++capture;
  }
  void end(std::string_view name) override {
    log += "</" + std::string(name) + ">";
    if (name == "v" || name == "t") --capture;
  }
  void characters(std::string_view text) override { log += "[" + std::string(text) + "]"; }
  bool wantsText() const override { return capture > 0; }
};

std::string scanInPieces(std::string_view xml, size_t piece, std::string* problem = nullptr) {
  Recorder recorder;
  SheetScanner scanner(recorder);
  std::string found;
  for (size_t at = 0; found.empty(); at += piece) {
    bool last = at + piece >= xml.size();
    std::string_view part = at < xml.size() ? xml.substr(at, piece) : std::string_view();
    found = scanner.feed(part.data(), part.size(), last);
    if (last) break;
  }
  if (problem) *problem = found;
  // Texts may arrive in several calls; join neighbouring pieces for comparison.
  std::string log;
  for (size_t i = 0; i < recorder.log.size(); ++i) {
    if (recorder.log.compare(i, 2, "][") == 0) {
      ++i;
      continue;
    }
    log.push_back(recorder.log[i]);
  }
  return log;
}

TEST(SheetScanner, PiecesOfAnySizeGiveTheSameEvents) {
  const std::string xml =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<x:worksheet xmlns:x=\"urn:x\"><!-- a comment with <c> inside --><x:sheetData>"
      "<row r=\"1\" spans='1:2'><c r=\"A1\" t=\"s\"><v>12</v></c><c r=\"B1\"/></row>\n"
      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>a &amp; b &lt;&#x4E2D;&#25991;&gt; &quot;q&apos;</t></is></c>"
      "<c r=\"B2\" x:attr=\"1 &gt; 0\"><v><![CDATA[<raw>]]></v></c></row>"
      "</x:sheetData></x:worksheet>\n";
  const std::string whole = scanInPieces(xml, xml.size());
  EXPECT_EQ(whole,
            "<worksheet x=urn:x><sheetData><row r=1 spans=1:2><c r=A1 t=s><v>[12]</v></c>"
            "<c r=B1></c></row><row r=2><c r=A2 t=inlineStr><is><t>[a & b <中文> \"q']</t></is></c>"
            "<c r=B2 attr=1 > 0><v>[<raw>]</v></c></row></sheetData></worksheet>");
  for (size_t piece = 1; piece < 40; ++piece) {
    EXPECT_EQ(scanInPieces(xml, piece), whole) << "pieces of " << piece;
  }
  // A value may hold the other quote, and prefixes go from attribute names as from tag names.
  const std::string quoted = "<p:a q='say \"hi\" &amp; go' x:y:r=\"'1'\"/>";
  for (size_t piece : {size_t{1}, size_t{4}, quoted.size()}) {
    EXPECT_EQ(scanInPieces(quoted, piece), "<a q=say \"hi\" & go r='1'></a>") << "pieces of " << piece;
  }
}

// Long texts, comments, CDATA sections and attribute values (a huge formula or comment in a small
// workbook) cross many pieces; they are passed on or skipped as they come, entity references cut
// at a piece's end included, and give the same events as when read whole.
TEST(SheetScanner, LongConstructsAcrossPiecesGiveTheSameEvents) {
  std::string longText, longRaw;
  for (int i = 0; i < 20000; ++i) {
    longRaw += "ab&amp;&#x4E2D;";
    longText += "ab&中";
  }
  const std::string comment(300000, '-');
  const std::string attribute(200000, 'x');
  const std::string xml = "<w><!--" + comment + "--><f>" + longRaw + "</f><v>" + longRaw + "</v><v><![CDATA[" +
                          attribute + "]]></v><?pi " + comment + "?><c r=\"" + attribute + "\" t='>'><v>1</v></c" +
                          std::string(50000, ' ') + "></w>";
  const std::string expected = "<w><f></f><v>[" + longText + "]</v><v>[" + attribute + "]</v><c r=" + attribute +
                               " t=>><v>[1]</v></c></w>";
  for (size_t piece : {size_t{7}, size_t{4096}, size_t{65536}, xml.size()}) {
    std::string problem;
    EXPECT_EQ(scanInPieces(xml, piece, &problem), expected) << "pieces of " << piece;
    EXPECT_EQ(problem, "") << "pieces of " << piece;
  }
}

TEST(SheetScanner, MalformedMarkupIsReported) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<a><b></a>", "第 7 字节附近：结束标签与开始标签不一致"},
      {"<a><b>", "第 7 字节附近：文档没有元素，或在元素闭合之前就结束了"},
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "第 1 字节附近：含有文档类型声明，这样的文档不予读取"},
      {"<a><v>&e;</v></a>", "无法识别的实体"},
      {"<a x=1></a>", "第 1 字节附近：属性的写法不对"},
      {"<a x=\"1></a>", "属性的写法不对"},
      {"<a x=\"1", "标签没有闭合"},
      {"<a></a><b></b>", "第 8 字节附近：文档之后还有内容"},
      {"<a></a>text", "第 8 字节附近：文档之后还有内容"},
      {"", "第 1 字节附近：文档中没有根元素"},
      {"<a><v>&#0;</v></a>", "字符引用无效或指向 XML 不允许的字符"},
      {"<a><v>&#1;</v></a>", "字符引用无效或指向 XML 不允许的字符"},
      {"<a><v>&#x1F;</v></a>", "字符引用无效或指向 XML 不允许的字符"},
      {"<a><v>&#xFFFF;</v></a>", "字符引用无效或指向 XML 不允许的字符"},
      {"<a><v>&#xDFFF;</v></a>", "字符引用无效或指向 XML 不允许的字符"},
      {"<a><v>x &amp unterminated entity reference</v></a>", "无法识别的实体"},
      {"<a><!-- never closed </a>", "标签没有闭合"},
      {"<a><![CDATA[ never closed </a>", "标签没有闭合"},
      {"<a x=\"1\"", "标签没有闭合"},
      {"<a></a", "标签没有闭合"},
      {"<a\"b></a\"b>", "开始标签的写法不对"},
      {"<a x'y=\"1\"></a>", "属性的写法不对"},
      {"<a x=\"1\" y='<'></a>", "属性的写法不对"},
  };
  for (const auto& [xml, expected] : cases) {
    std::string problem;
    scanInPieces(xml, 3, &problem);
    EXPECT_THAT(problem, HasSubstr(expected)) << xml;
  }
}

// The bytes are checked as XML's text wherever they stand (in a cell's text, an attribute, between
// tags, in markup the handler takes itself) and however the pieces cut them: a byte of no UTF-8
// character, a character XML does not allow and a character the document's end cuts off are each
// refused at the byte where they begin; characters cut between pieces are whole.
TEST(SheetScanner, EveryByteIsCheckedAsXmlText) {
  const std::string before = "<w><c r=\"A1\" t=\"inlineStr\"><is><t>甲";
  const std::string at = "第 " + std::to_string(before.size() + 1) + " 字节附近：";
  const struct {
    std::string bytes;
    std::string problem;
  } cases[] = {
      {"\xC0\xAF", at + "文字的编码无效或无法识别"},
      {"\xED\xA0\x80", at + "文字的编码无效或无法识别"},
      {"\xF4\x90\x80\x80", at + "文字的编码无效或无法识别"},
      {"\xFF", at + "文字的编码无效或无法识别"},
      {"\x01", at + "含有 XML 不允许的字符 U+0001"},
      {"\xEF\xBF\xBE", at + "含有 XML 不允许的字符 U+FFFE"},
      {"\xEF\xBF\xBF", at + "含有 XML 不允许的字符 U+FFFF"},
      {"😀\t\n", ""},
  };
  for (const auto& c : cases) {
    const std::string xml = before + c.bytes + "乙</t></is></c></w>";
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{40}, xml.size()}) {
      std::string problem;
      scanInPieces(xml, piece, &problem);
      EXPECT_EQ(problem, c.problem) << ::testing::PrintToString(c.bytes) << " in pieces of " << piece;
    }
  }
  // In an attribute value, and in a document the end cuts inside a character.
  for (const size_t piece : {size_t{1}, size_t{3}, size_t{64}}) {
    std::string problem;
    scanInPieces("<w><c r=\"A\x02\"/></w>", piece, &problem);
    EXPECT_EQ(problem, "第 11 字节附近：含有 XML 不允许的字符 U+0002") << piece;
    scanInPieces("<w>\xE4\xB8", piece, &problem);
    EXPECT_EQ(problem, "第 4 字节附近：文档在一个字符的中间结束（文件末尾被截断）") << piece;
  }
}

}  // namespace sheet_scanner_test
}  // namespace veltora::io
