/*
 * Builds small Word packages in a temporary folder and checks what readDocx makes of them. The
 * body is put together from markup fragments, writeDocx wraps it into a zip package, and the
 * result is compared through the paragraphs, tables and inOrder of the returned document. The
 * error test also writes two packages and a plain file directly, then matches the message of the
 * thrown Error. Tests share no files, because each one makes its own folder.
 */
#include "core/io/docx.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/io/read.h"
#include "core/platform/error.h"
#include "core/platform/zip.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::io {
namespace docx_test {

using veltora::testing::readSheet;


using ::testing::ElementsAre;
using ::testing::HasSubstr;
using veltora::testing::TempFolder;

// The body goes in unescaped, so the caller supplies finished markup; this also lets a test pass
// malformed XML on purpose. Its elements rely on the w prefix, which is bound on the root element
// here.
void writeDocx(const std::filesystem::path& path, const std::string& body) {
  platform::ZipWriter zip(path);
  zip.addBytes("[Content_Types].xml", "<Types/>");
  zip.addBytes("word/document.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
               "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                   body + "</w:body></w:document>");
  zip.close();
}

// p takes finished run markup and r takes text. Neither escapes its argument, so an ampersand has
// to be passed as an entity.
std::string p(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }
std::string r(const std::string& text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }

TEST(Docx, ParagraphsAndTopLevelTableCellsInDocumentOrder) {
  TempFolder tmp;
  const std::string nested = "<w:tbl><w:tr><w:tc>" + p(r("嵌套")) + "</w:tc></w:tr></w:tbl>";
  // The w:tab inside w:pPr defines a tab stop and yields no character, while the one inside the
  // run becomes a tab and w:br a line break. Hyperlink text joins its paragraph. The text box and
  // the nested table are there to be left out of the result.
  writeDocx(tmp / "label.docx",
            p("<w:pPr><w:tabs><w:tab w:val=\"left\"/></w:tabs></w:pPr>" + r("【不良反应】") +
              "<w:r><w:tab/><w:t>皮疹</w:t><w:br/><w:t>瘙痒</w:t></w:r>" +
              "<w:hyperlink>" + r("链接") + "</w:hyperlink>" +
              "<w:r><w:drawing><w:txbxContent>" + p(r("文本框")) + "</w:txbxContent></w:drawing></w:r>") +
                "<w:tbl><w:tblPr/><w:tr><w:tc>" + p(r("头痛")) + p(r("恶心")) + "</w:tc><w:tc>" +
                p(r("a &amp; b")) + nested + "</w:tc></w:tr><w:tr><w:tc>" + p("") + "</w:tc></w:tr></w:tbl>" +
                p(r("末段")) + "<w:sectPr/>");
  DocxDocument doc = readDocx(tmp / "label.docx");
  EXPECT_THAT(doc.paragraphs, ElementsAre("【不良反应】\t皮疹\n瘙痒链接", "末段"));
  ASSERT_EQ(doc.tables.size(), 1u);
  EXPECT_THAT(doc.tables[0].rows, ElementsAre(ElementsAre("头痛\n恶心", "a & b"), ElementsAre("")));
  // A cell is one entry, with its paragraphs joined by a line break, and an empty cell keeps its
  // place as an empty string: two paragraphs and three cells make five entries.
  EXPECT_THAT(doc.inOrder, ElementsAre("【不良反应】\t皮疹\n瘙痒链接", "头痛\n恶心", "a & b", "", "末段"));
  EXPECT_EQ(detectFormat(tmp / "label.docx"), FileFormat::Docx);
  // The format is recognised, yet a Word document is refused where a sheet is asked for.
  EXPECT_THROW(readSheet(tmp / "label.docx"), Error);
}

// Word labels wrap paragraphs, tables, rows, cells and runs in content controls (w:sdt with their
// w:sdtContent) and custom XML elements: a table inside one used to bring the reader down.
TEST(Docx, ContentControlsAndCustomXmlAreReadThrough) {
  TempFolder tmp;
  auto sdt = [](const std::string& content) {
    return "<w:sdt><w:sdtPr><w:alias w:val=\"x\"/></w:sdtPr><w:sdtContent>" + content + "</w:sdtContent></w:sdt>";
  };
  auto custom = [](const std::string& content) {
    return "<w:customXml w:element=\"label\">" + content + "</w:customXml>";
  };
  auto tc = [](const std::string& text) { return "<w:tc>" + p(r(text)) + "</w:tc>"; };
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> inOrder;
    // Counts top-level tables; one nested in a cell does not add to it.
    size_t tables;
  };
  const std::vector<Case> cases = {
      {"a table in a content control",
       p(r("前")) + sdt("<w:tbl><w:tr>" + tc("头痛") + tc("恶心") + "</w:tr></w:tbl>") + p(r("后")),
       {"前", "头痛", "恶心", "后"}, 1},
      {"a table in custom XML", custom("<w:tbl><w:tr>" + tc("皮疹") + "</w:tr></w:tbl>") + p(r("后")),
       {"皮疹", "后"}, 1},
      {"nested wrappers, a first table elsewhere",
       "<w:tbl><w:tr>" + tc("一") + "</w:tr></w:tbl>" + custom(sdt(p(r("段")) + "<w:tbl><w:tr>" + tc("二") + "</w:tr></w:tbl>")),
       {"一", "段", "二"}, 2},
      {"rows, cells, cell paragraphs and runs in content controls",
       "<w:tbl>" + sdt("<w:tr>" + sdt(tc("甲")) + "<w:tc>" + sdt(p(r("乙"))) + "</w:tc></w:tr>") +
           "<w:tr>" + custom(tc("丙")) + "</w:tr></w:tbl>" + p(sdt(r("丁")) + r("戊")),
       {"甲", "乙", "丙", "丁戊"}, 1},
      {"a table inside a table inside a content control stays out",
       sdt("<w:tbl><w:tr><w:tc>" + p(r("外")) + "<w:tbl><w:tr>" + tc("内") + "</w:tr></w:tbl></w:tc></w:tr></w:tbl>"),
       {"外"}, 1},
      {"a row or cell outside any table is ignored", sdt("<w:tr>" + tc("孤") + "</w:tr>") + p(r("段")), {"段"}, 0},
      {"runs through many levels of content controls and hyperlinks",
       p([&] {
         // Level 0 wraps the run in a hyperlink and level 299 in a content control, so the text
         // sits below 300 alternating wrappers.
         std::string run = r("深");
         for (int level = 0; level < 300; ++level) run = level % 2 ? sdt(run) : "<w:hyperlink>" + run + "</w:hyperlink>";
         return run;
       }()),
       {"深"}, 0},
      {"a run below an element that holds no runs stays out",
       p("<w:hyperlink><w:del>" + r("删") + "</w:del></w:hyperlink>" + sdt(r("留"))), {"留"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeDocx(tmp / "label.docx", c.body);
    DocxDocument doc = readDocx(tmp / "label.docx");
    EXPECT_EQ(doc.inOrder, c.inOrder);
    EXPECT_EQ(doc.tables.size(), c.tables);
  }
}

TEST(Docx, BadDocumentsGiveClearErrors) {
  TempFolder tmp;
  {
    // Written without writeDocx, which has no place for a document type declaration. Entity b
    // would expand to 16 characters, but the error expected is the refusal of the declaration
    // itself.
    platform::ZipWriter zip(tmp / "entities.docx");
    zip.addBytes("word/document.xml",
                 "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                 "<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>&b;</w:t></w:r></w:p></w:body></w:document>");
    zip.close();
  }
  {
    platform::ZipWriter zip(tmp / "book.docx");
    zip.addBytes("xl/workbook.xml", "<workbook/>");
    zip.close();
  }
  writeDocx(tmp / "broken.docx", "<w:p><w:r><w:t>x</w:r></w:p>");
  // The unnamed stream is destroyed at the end of the statement, which flushes the file before it
  // is read.
  std::ofstream(tmp / "text.docx") << "plain text";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"entities.docx", "含有文档类型声明，这样的文档不予读取"},
      {"book.docx", "缺少 word/document.xml"},
      {"broken.docx", "不是有效的 XML"},
      {"text.docx", "不是有效的 Word 文档"},
      {"absent.docx", "无法打开"},
  };
  // absent.docx is not written above, which makes it the case of a file that cannot be opened.
  for (const auto& [name, expected] : cases) {
    try {
      readDocx(tmp / name);
      ADD_FAILURE() << name << ": no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(expected)) << name;
      EXPECT_THAT(e.what(), HasSubstr(name));
    }
  }
}

}  // namespace docx_test
}  // namespace veltora::io
