// Writes the seed corpus of every fuzz target, one folder per target below the given folder:
//   veltora_fuzz_seeds OUT
// Workbooks, CSV and JSON come from the tests' export generator and workbook fixtures, small enough
// that a fuzzer gets through many inputs a second; the texts are the kinds of cases the unit tests
// use. Nothing comes from outside the project.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app/settings_cfg.h"
#include "core/io/json_table.h"
#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/settings.h"
#include "core/platform/zip.h"
#include "core/text/pyliteral.h"
#include "fuzz/fuzz_support.h"
#include "launcher/setting_xml.h"
#include "tests/core/io/xls_fixture.h"
#include "tests/core/io/xlsx_fixture.h"
#include "tests/support/export_generator.h"

namespace {

namespace fs = std::filesystem;
using namespace veltora;
using veltora::testing::ExportFormat;
using veltora::testing::ExportKind;

class Seeds {
 public:
  explicit Seeds(fs::path root) : root_(std::move(root)) {}

  void add(const std::string& target, const std::string& name, const std::string& content) {
    fs::create_directories(root_ / target);
    platform::writeFileAtomically(root_ / target / name, content);
  }
  fs::path scratch(const std::string& name) const {
    fs::create_directories(root_ / ".scratch");
    return root_ / ".scratch" / name;
  }
  void done() const { fs::remove_all(root_ / ".scratch"); }

 private:
  fs::path root_;
};

const std::pair<ExportKind, const char*> kKinds[] = {
    {ExportKind::Device, "device"}, {ExportKind::Drug, "drug"}, {ExportKind::Cosmetic, "cosmetic"}};

// The members a reader looks at, as a member list; themes and document properties are left out to
// keep the seeds small.
std::string memberListOf(const fs::path& archive) {
  platform::ZipReader reader(archive);
  std::vector<veltora::fuzz::Member> members;
  for (const platform::ZipMember& member : reader.members()) {
    if (member.isFolder || member.name.find("theme") != std::string::npos ||
        member.name.rfind("docProps/", 0) == 0) {
      continue;
    }
    members.push_back({member.name, reader.read(member.index)});
  }
  return veltora::fuzz::memberText(members);
}

void workbooks(Seeds& seeds) {
  namespace fx = veltora::io::testing;
  for (const auto& [kind, name] : kKinds) {
    const table::Table table = veltora::testing::generateExport(kind, 4, 7);
    const fs::path xlsx = seeds.scratch("export.xlsx");
    veltora::testing::writeExport(xlsx, table, ExportFormat::Xlsx);
    seeds.add("xlsx", std::string(name) + "-export", memberListOf(xlsx));
    const fs::path xls = seeds.scratch("export.xls");
    veltora::testing::writeExport(xls, table, ExportFormat::Xls);
    seeds.add("xls", std::string(name) + "-export", platform::readFile(xls));
    const fs::path csv = seeds.scratch("export.csv");
    veltora::testing::writeExport(csv, table, ExportFormat::Csv);
    seeds.add("csv", std::string(name) + "-export", platform::readFile(csv));
    // The device export repeats column names, which only the split orientation can hold.
    if (kind == ExportKind::Device) {
      seeds.add("json_table", std::string(name) + "-split", io::jsonTableText(table, io::JsonOrient::Split, 1));
    } else {
      seeds.add("json_table", std::string(name) + "-records", io::jsonTableText(table, io::JsonOrient::Records));
    }
  }

  // Cell kinds, styles and two sheets written part by part.
  fx::FixtureWorkbook book;
  book.sharedStrings = {"<t>报告编码</t>", "<r><t>富</t></r><r><t xml:space=\"preserve\">文本 </t></r>", "<t>NA</t>"};
  book.numFmts = "<numFmt numFmtId=\"164\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>";
  book.cellXfs = {0, 14, 164, 22};
  book.sheets = {
      {"数据", fx::row(1, {fx::shared("A1", 0), fx::str("B1", "日期"), fx::str("C1", "x")}) +
                  fx::row(2, {fx::num("A2", "12345678901234567890"), fx::num("B2", "45292", 1),
                              fx::typed("C2", "b", "1")}) +
                  fx::row(3, {fx::shared("A3", 1), fx::num("B3", "45292.5", 3), fx::typed("C3", "e", "#N/A")}) +
                  fx::row(5, {fx::shared("A5", 2), fx::num("B5", "0.25", 2), fx::typed("C5", "str", "f")})},
      {"Sheet2", fx::row(1, {fx::str("A1", "a"), fx::str("AB1", "远")}) + fx::row(2, {fx::num("A2", "-1.5e3")})}};
  const fs::path fixture = seeds.scratch("fixture.xlsx");
  fx::writeWorkbook(fixture, book);
  seeds.add("xlsx", "cells-and-styles", memberListOf(fixture));

  const fs::path xls = seeds.scratch("fixture.xls");
  fx::writeXls(xls, {{"数据", {{0, 0, std::string("编码")}, {0, 1, std::string("日期")}, {1, 0, 3.5},
                               {1, 1, 45292.0, true}, {2, 0, std::string("长文本")}}},
                     {"Hidden", {{0, 0, 1.0}}, "", 0, 1}});
  seeds.add("xls", "cells-and-dates", platform::readFile(xls));

  seeds.add("csv", "quotes-and-marks",
            "\xEF\xBB\xBF编码,名称,数量\n\"001\",\"含,逗号\",NA\n002,\"两\n行\",3\n,\"\"\"引号\"\"\",4.5\n\n");
  seeds.add("csv", "gb18030", platform::fromUtf8("报告编码,伤害\n12345678901234567890,严重\n", platform::Encoding::Gb18030));
  seeds.add("json_table", "columns", R"({"a": {"x": 1, "y": null}, "b": {"x": "文", "y": [1, {"k": true}]}})");
  seeds.add("json_table", "arrays", R"([[1, 2.5, "a"], [null, 1e400, "\u4e2d"]])");
}

void documents(Seeds& seeds) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  auto p = [](const std::string& text) { return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>"; };
  const std::string table = "<w:tbl><w:tr><w:tc>" + p("头痛") + p("恶心") + "</w:tc><w:tc>" + p("a &amp; b") +
                            "<w:tbl><w:tr><w:tc>" + p("嵌套") + "</w:tc></w:tr></w:tbl></w:tc></w:tr></w:tbl>";
  auto docx = [&](const std::string& body) {
    return veltora::fuzz::memberText({{"[Content_Types].xml", "<Types/>"},
                                      {"word/document.xml", head + body + "</w:body></w:document>"}});
  };
  seeds.add("docx", "paragraphs-and-table",
            docx("<w:p><w:r><w:t>【不良反应】</w:t><w:tab/><w:t>皮疹</w:t><w:br/></w:r><w:hyperlink>" + p("链接") +
                 "</w:hyperlink></w:p>" + table + p("末段") + "<w:sectPr/>"));
  seeds.add("docx", "content-controls",
            docx("<w:sdt><w:sdtContent>" + table + p("控件") + "</w:sdtContent></w:sdt><w:customXml>" + p("自定义") +
                 "</w:customXml>"));
}

void archives(Seeds& seeds) {
  {
    const fs::path zip = seeds.scratch("library.zip");
    platform::ZipWriter writer(zip);
    writer.addFolder("资源库");
    writer.addBytes("资源库/version.txt", "1.2.0\n");
    writer.addBytes("资源库/my/规则.txt", std::string(300, 'x'));
    writer.addBytes("\xD7\xCA\xD4\xB4.txt", "gbk", platform::ZipNameForm::Raw);
    writer.close();
    seeds.add("zip_extract", "library", platform::readFile(zip));
  }
  {
    // A member that inflates to 2 MiB while both headers declare 1 KiB.
    const fs::path zip = seeds.scratch("lies.zip");
    platform::ZipWriter writer(zip);
    writer.addBytes("big.txt", std::string(size_t{2} << 20, '\0'));
    writer.close();
    std::string bytes = platform::readFile(zip);
    auto declare = [&bytes](size_t at) {
      for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>((1024 >> (8 * k)) & 0xFF);
    };
    declare(22);                          // local header: uncompressed size
    declare(bytes.find("PK\x01\x02") + 24);  // central directory entry: uncompressed size
    seeds.add("zip_extract", "declared-size-lies", bytes);
  }
  seeds.add("zip_extract", "stored-names",
            veltora::fuzz::storedZip({{"a/./b.txt", "b"}, {"../escape.txt", "x"}, {"link/x.txt", "y"}}));
  for (const auto& [name, raw] : std::vector<std::pair<std::string, std::string>>{
           {"plain", "\x01" "资源库/my/表.xlsx"},
           {"gbk", std::string("\x00", 1) + "\xD7\xCA\xD4\xB4\\\xB1\xED.txt"},
           {"cp437", std::string("\x00", 1) + "\x80\x81\xFF/a"},
           {"parent", "\x01" "a/../../b"},
           {"absolute", "\x01/etc/passwd"},
           {"drive", "\x01" "C:\\Windows\\x"},
           {"dots", "\x01" "./a/./b/"}}) {
    seeds.add("zip_names", name, raw);
  }
}

void texts(Seeds& seeds) {
  using text::PyValue;
  const PyValue record = PyValue::dict(
      {{PyValue::str("settingdir"), PyValue::str("/home/用户/veltora")},
       {PyValue::str("列"), PyValue::list({PyValue::integer(-3), PyValue::real(2.5), PyValue::boolean(true), PyValue::none()})},
       {PyValue::tuple({PyValue::integer(1), PyValue::str("a")}),
        PyValue::set({PyValue::str("x\ty"), PyValue::integer(7)})}});
  seeds.add("pyliteral", "record", text::pyRepr(record));
  seeds.add("pyliteral", "strings", R"(u'a\'b' "c\x41\u4e2d\U0001F600\N{BULLET}" '''多
行''' '\101')");
  seeds.add("pyliteral", "numbers", "[1_000, -2.5e-3, +7, 1e400, (1,), (), set(), {1: 'a', True: 'b'}]  # 注释");

  seeds.add("expression", "condition", std::string("\x00", 1) +
                                           "(df['a']>5) | ((3<=df['a']) & (df['a']<10)) | (df['f']=='r')");
  seeds.add("expression", "arithmetic", std::string("\x00", 1) + "-df['a']**2//3 % 5 != df[\"b\"] and not True");
  seeds.add("expression", "assign", "\x01" "df['f']=='r'\ndf['a']*2");
  seeds.add("expression", "assign-text", "\x05" "df['b']>=1\npdf");
  seeds.add("expression", "two-columns", "\x02(a-b)/b*100");
  seeds.add("expression", "dates", "\x03" "a-b");

  seeds.add("regex", "class", std::string("\x00", 1) + R"([\u4e00-\u9fa5]+(?P<n>\d+))" + std::string("\x00", 1) +
                                  "abc中文２０２４def" + std::string("\x00", 1) + R"(<\g<n>>\1\n)");
  seeds.add("regex", "ignore-case", std::string("\x01", 1) + "(?i)straße|^b$" + std::string("\x00", 1) + "STRAßE\nb\n" +
                                        std::string("\x00", 1) + "-");
  seeds.add("regex", "backtracking", std::string("\x02", 1) + "(a+)+$" + std::string("\x00", 1) +
                                         std::string(30, 'a') + "b" + std::string("\x00", 1) + "x");
  seeds.add("regex", "empty-matches", std::string("\x20", 1) + "x*" + std::string("\x00", 1) + "axxb");

  seeds.add("version", "ordered", "1.0rc1\n1.0.post1.dev1");
  seeds.add("version", "epoch-local", "v2!1.0a1.post2.dev3+local.7\n  1.2.0 ");
  seeds.add("version", "not-a-version", "1..0\n1.0 beta 2 extra");
}

void settings(Seeds& seeds) {
  const fs::path cfg = seeds.scratch("setting.cfg");
  app::write_setting_cfg(cfg, text::PyValue::dict({{text::PyValue::str("settingdir"), text::PyValue::integer(0)}}));
  seeds.add("settings_cfg", "unset", platform::readFile(cfg));
  const text::PyValue chosen =
      text::PyValue::dict({{text::PyValue::str("settingdir"), text::PyValue::str("/home/用户/veltora & <工作>")}});
  app::write_setting_cfg(cfg, chosen);
  seeds.add("settings_cfg", "chosen", platform::readFile(cfg));
  seeds.add("settings_cfg", "gb18030",
            platform::fromUtf8("{'settingdir': '/data/工作目录', 'other': [1, 2]}", platform::Encoding::Gb18030));

  const fs::path xml = seeds.scratch("setting.xml");
  launcher::generate_setting_xml(chosen, xml);
  seeds.add("setting_xml", "chosen", platform::readFile(xml));
  seeds.add("setting_xml", "empty", "<?xml version='1.0' encoding='utf-8'?>\n<settings><work_dir /></settings>");

  platform::SettingsFile file;
  file.set("update_url", "http://127.0.0.1:5000/");
  file.set("toolbox_path", "/opt/工具\\箱");
  file.set("note", "two\nlines\tand\rreturn");
  seeds.add("settings_kv", "escapes", file.text());
  seeds.add("settings_kv", "comments", "# 注释\n\nkey=value=more\nempty=\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
    return 2;
  }
  try {
    Seeds seeds{fs::path(argv[1])};
    workbooks(seeds);
    documents(seeds);
    archives(seeds);
    texts(seeds);
    settings(seeds);
    seeds.done();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
