// The label text of written documents and the marking of unlabelled reactions.
#include <gtest/gtest.h>

#include "core/platform/error.h"
#include "core/platform/zip.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "workbench/newadr/label_check.h"

namespace veltora::workbench::newadr {
namespace label_check_test {

using table::Table;
using testsupport::column;
using testsupport::M;
using testsupport::make;
using testsupport::T;
using Texts = std::vector<std::string>;

// The header text goes into a part of its own, which lets the test show that labelText leaves it
// out; an empty header writes no such part.
void writeDocx(const std::filesystem::path& path, const std::string& body, const std::string& header = "") {
  platform::ZipWriter zip(path);
  zip.addBytes("[Content_Types].xml", "<Types/>");
  const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  zip.addBytes("word/document.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document " + ns + "><w:body>" + body + "</w:body></w:document>");
  if (!header.empty()) zip.addBytes("word/header1.xml", "<w:hdr " + ns + ">" + header + "</w:hdr>");
  // A zip archive keeps its directory at the end, so it has to be complete before a reader opens
  // it.
  zip.close();
}
// The text enters the XML unescaped, so it must not contain & or <.
std::string p(const std::string& text) { return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>"; }
std::string tc(const std::string& text) { return "<w:tc>" + p(text) + "</w:tc>"; }

TEST(LabelCheck, MarksWhatTheLabelDoesNotMention) {
  testing::TempFolder tmp;
  writeDocx(tmp / "label.docx",
            p("【不良反应】偶见皮疹") + p("头") +
                "<w:tbl><w:tr>" + tc("表头") + tc("恶心") + "</w:tr><w:tr>" + tc("痛") + tc("呕吐;腹泻") + "</w:tr></w:tbl>",
            p("头晕"));
  const std::string label = labelText(io::readDocx(tmp / "label.docx"));
  // Paragraphs and then cells, row by row, are each followed by a space. This keeps 头 and 痛 apart,
  // so 头痛 is not found, while 头 with a trailing blank occurs literally.
  EXPECT_EQ(label, "【不良反应】偶见皮疹 头 表头 恶心 痛 呕吐;腹泻 ");
  const Table df = make({{"不良反应名称（规整）", {T("皮疹"), T("头痛"), T("头晕"), T("恶心"), T("呕吐;腹泻"), T(""), M(), T("头 ")}},
                         {"疑似新的ADR", {T("未载入说明书"), T("未载入说明书"), T("未载入说明书"), T("未载入说明书"),
                                          T("未载入说明书"), T("未载入说明书"), T("未载入说明书"), T("未载入说明书")}}});
  // The old mark is replaced in all eight rows, by an empty text where the label holds the
  // reaction and by the reaction itself where it does not.
  const Table out = markUnlabelledReactions(df, label);
  // No match across pieces, none in the page header; empty and missing reactions count as found.
  EXPECT_EQ(column(out, "疑似新的ADR"), (Texts{"", "头痛", "头晕", "", "", "", "", ""}));
  // The marks go into the returned table; the one passed in keeps its old text.
  EXPECT_EQ(column(df, "疑似新的ADR")[0], "未载入说明书");

  // A document without text marks every non-empty reaction; a table without rows gets the column.
  EXPECT_EQ(column(markUnlabelledReactions(df, ""), "疑似新的ADR")[0], "皮疹");
  const Table empty = markUnlabelledReactions(make({{"不良反应名称（规整）", {}}}), label);
  EXPECT_TRUE(empty.has("疑似新的ADR"));
  // Without the reaction column there is nothing to compare, and the call throws.
  EXPECT_THROW(markUnlabelledReactions(make({{"x", {T("a")}}}), label), Error);
}

}  // namespace label_check_test
}  // namespace veltora::workbench::newadr
