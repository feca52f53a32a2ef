// Writes the seed corpus of every fuzz target, one folder per target below the given folder:
//   veltora_fuzz_seeds OUT
// Workbooks, CSV and JSON come from the tests' export generator and workbook fixtures, small enough
// that a fuzzer gets through many inputs a second; the texts are the kinds of cases the unit tests
// use. Nothing comes from outside the project.
#include <sqlite3.h>

#include <nlohmann/json.hpp>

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

// Holds the output root and writes below it: add() stores a finished seed, scratch() names a
// working file for generators that can only write to disk, and done() clears those working files
// away.
class Seeds {
 public:
  explicit Seeds(fs::path root) : root_(std::move(root)) {}

  // The path is root/target/name, its folder made on demand. Names must differ within a target,
  // since two calls with the same pair go to the same file.
  void add(const std::string& target, const std::string& name, const std::string& content) {
    fs::create_directories(root_ / target);
    platform::writeFileAtomically(root_ / target / name, content);
  }
  // Makes the folder but not the file. The same name gives the same path each time, so a caller
  // has to read its bytes back before the next one writes there; export.csv and export.xlsx are
  // shared in this way by several functions.
  fs::path scratch(const std::string& name) const {
    fs::create_directories(root_ / ".scratch");
    return root_ / ".scratch" / name;
  }
  // Must come after the last use of a scratch path. main calls it last, so .scratch does not stay
  // among the target folders of a finished corpus.
  void done() const { fs::remove_all(root_ / ".scratch"); }

 private:
  fs::path root_;
};

// The text is the prefix of the seed names, as in drug-export or cosmetic-csv. Both workbooks()
// and exportCells() walk this list, so a kind added here gets seeds for all their targets.
const std::pair<ExportKind, const char*> kKinds[] = {
    {ExportKind::Device, "device"}, {ExportKind::Drug, "drug"}, {ExportKind::Cosmetic, "cosmetic"}};

// The members a reader looks at, as a member list; themes and document properties are left out to
// keep the seeds small.
std::string memberListOf(const fs::path& archive) {
  platform::ZipReader reader(archive);
  std::vector<veltora::fuzz::Member> members;
  for (const platform::ZipMember& member : reader.members()) {
    // rfind with start position 0 tests for a prefix: docProps/core.xml is left out, but a name
    // with docProps/ further in would stay. The theme test matches anywhere in the name, as in
    // xl/theme/theme1.xml.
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
    // The xlsx seeds are member lists, while the xls and csv seeds below are the bytes of the
    // written file.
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
  // Shared cells point here by position: A3 takes entry 1, whose two rich runs join to 富文本 plus a
  // trailing space that xml:space keeps, and A5 takes entry 2, the plain text NA.
  book.sharedStrings = {"<t>报告编码</t>", "<r><t>富</t></r><r><t xml:space=\"preserve\">文本 </t></r>", "<t>NA</t>"};
  book.numFmts = "<numFmt numFmtId=\"164\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>";
  // The style numbers of the cells below are positions in this list: 1 is the built-in date format
  // 14, 2 the custom format 164 from numFmts, 3 the built-in date-time format 22. So 45292 in B2
  // stands for 2024-01-01 and 45292.5 in B3 for noon of that day.
  book.cellXfs = {0, 14, 164, 22};
  // A2 is larger than a signed 64-bit integer can hold. Row 4 is absent and Sheet2 goes from A1
  // straight to AB1, the 28th column, so a reader must place cells by their references and not by
  // counting them.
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

  // Starts with the UTF-8 byte order mark. Counting the header, the third record has a line break
  // inside its quotes, and the fourth begins with an empty field and holds doubled quotes that
  // stand for one quote each. The file ends with an empty line.
  seeds.add("csv", "quotes-and-marks",
            "\xEF\xBB\xBF编码,名称,数量\n\"001\",\"含,逗号\",NA\n002,\"两\n行\",3\n,\"\"\"引号\"\"\",4.5\n\n");
  seeds.add("csv", "gb18030", platform::fromUtf8("报告编码,伤害\n12345678901234567890,严重\n", platform::Encoding::Gb18030));
  seeds.add("json_table", "columns", R"({"a": {"x": 1, "y": null}, "b": {"x": "文", "y": [1, {"k": true}]}})");
  seeds.add("json_table", "arrays", R"([[1, 2.5, "a"], [null, 1e400, "\u4e2d"]])");
}

void documents(Seeds& seeds) {
  // Opens the document and body elements that docx() below closes; the two have to stay in step or
  // the XML is not well formed.
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  // The text goes in without escaping, so callers pass XML text: a &amp; b is needed to get a & b.
  auto p = [](const std::string& text) { return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>"; };
  const std::string table = "<w:tbl><w:tr><w:tc>" + p("头痛") + p("恶心") + "</w:tc><w:tc>" + p("a &amp; b") +
                            "<w:tbl><w:tr><w:tc>" + p("嵌套") + "</w:tc></w:tr></w:tbl></w:tc></w:tr></w:tbl>";
  // Two members only, the content types being an empty element; the body is the part that differs
  // from seed to seed.
  auto docx = [&](const std::string& body) {
    return veltora::fuzz::memberText({{"[Content_Types].xml", "<Types/>"},
                                      {"word/document.xml", head + body + "</w:body></w:document>"}});
  };
  // Calling p() inside the hyperlink puts a paragraph within a paragraph, and the table's second
  // cell holds a table of its own.
  seeds.add("docx", "paragraphs-and-table",
            docx("<w:p><w:r><w:t>【不良反应】</w:t><w:tab/><w:t>皮疹</w:t><w:br/></w:r><w:hyperlink>" + p("链接") +
                 "</w:hyperlink></w:p>" + table + p("末段") + "<w:sectPr/>"));
  // Here no paragraph or table is a direct child of the body: each sits inside a content control
  // or a custom XML element, so a reader that looks only one level down finds nothing.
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
    // The name is given as the GBK bytes of 资源 and stored raw, so unlike the names above it is not
    // UTF-8.
    writer.addBytes("\xD7\xCA\xD4\xB4.txt", "gbk", platform::ZipNameForm::Raw);
    // A ZIP file's central directory comes at its end, so the writer has to be closed before the
    // bytes are read back.
    writer.close();
    seeds.add("zip_extract", "library", platform::readFile(zip));
  }
  {
    // A member that inflates to 2 MiB while both headers declare 1 KiB.
    const fs::path zip = seeds.scratch("lies.zip");
    platform::ZipWriter writer(zip);
    // 2 << 20 is 2097152 zero bytes, which deflate to a small fraction of that, so the seed stays
    // small.
    writer.addBytes("big.txt", std::string(size_t{2} << 20, '\0'));
    writer.close();
    std::string bytes = platform::readFile(zip);
    // Writes 1024 as a little-endian 32-bit number, the byte order of ZIP headers: k = 0 gives 00,
    // k = 1 gives 04, and the last two give 00. They replace the four bytes of the true size.
    auto declare = [&bytes](size_t at) {
      for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>((1024 >> (8 * k)) & 0xFF);
    };
    declare(22);                          // local header: uncompressed size
    declare(bytes.find("PK\x01\x02") + 24);  // central directory entry: uncompressed size
    seeds.add("zip_extract", "declared-size-lies", bytes);
  }
  // One name has a step that stays in place, another climbs above the folder it is extracted to.
  seeds.add("zip_extract", "stored-names",
            veltora::fuzz::storedZip({{"a/./b.txt", "b"}, {"../escape.txt", "x"}, {"link/x.txt", "y"}}));
  // The first byte is 01 before names in UTF-8 and 00 before names in raw bytes. A lone zero byte
  // needs the length argument, because a string built from a plain literal ends at the first zero.
  // The literal is split after \x01 where a hex digit follows: "\x01a" would be read as the single
  // byte 1A.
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
  // Written out by pyRepr below, so the seed has the notation of the project's own writer. It
  // covers a tuple as a dict key and a tab inside a text, which repr has to escape.
  const PyValue record = PyValue::dict(
      {{PyValue::str("settingdir"), PyValue::str("/home/用户/veltora")},
       {PyValue::str("列"), PyValue::list({PyValue::integer(-3), PyValue::real(2.5), PyValue::boolean(true), PyValue::none()})},
       {PyValue::tuple({PyValue::integer(1), PyValue::str("a")}),
        PyValue::set({PyValue::str("x\ty"), PyValue::integer(7)})}});
  seeds.add("pyliteral", "record", text::pyRepr(record));
  // The raw literal passes the escapes on untouched. In Python \x41 and \101 are both the letter
  // A, and the four literals side by side join into one text.
  seeds.add("pyliteral", "strings", R"(u'a\'b' "c\x41\u4e2d\U0001F600\N{BULLET}" '''多
行''' '\101')");
  // 1 and True are equal as Python dict keys, so the last dict has one entry, with the value 'b'.
  // The comma in (1,) makes it a tuple, and 1e400 overflows to infinity.
  seeds.add("pyliteral", "numbers", "[1_000, -2.5e-3, +7, 1e400, (1,), (), set(), {1: 'a', True: 'b'}]  # 注释");

  seeds.add("expression", "condition", std::string("\x00", 1) +
                                           "(df['a']>5) | ((3<=df['a']) & (df['a']<10)) | (df['f']=='r')");
  // In Python the power binds tighter than the minus sign, and division and remainder round
  // towards minus infinity. With a = 2: -(2**2) is -4, -4//3 is -2, and -2 % 5 is 3, which is then
  // compared with b.
  seeds.add("expression", "arithmetic", std::string("\x00", 1) + "-df['a']**2//3 % 5 != df[\"b\"] and not True");
  seeds.add("expression", "assign", "\x01" "df['f']=='r'\ndf['a']*2");
  seeds.add("expression", "assign-text", "\x05" "df['b']>=1\npdf");
  seeds.add("expression", "two-columns", "\x02(a-b)/b*100");
  seeds.add("expression", "dates", "\x03" "a-b");

  // A leading byte, then pattern, text and replacement with a zero byte between them. Where \d
  // takes full-width digits, as in Python, the match is 中文２０２４ and both references in the
  // replacement give ２０２４.
  seeds.add("regex", "class", std::string("\x00", 1) + R"([\u4e00-\u9fa5]+(?P<n>\d+))" + std::string("\x00", 1) +
                                  "abc中文２０２４def" + std::string("\x00", 1) + R"(<\g<n>>\1\n)");
  // ^b$ can match the text's second line only when the anchors work line by line.
  seeds.add("regex", "ignore-case", std::string("\x01", 1) + "(?i)straße|^b$" + std::string("\x00", 1) + "STRAßE\nb\n" +
                                        std::string("\x00", 1) + "-");
  // The b at the end rules out a match, but a backtracking matcher may first try each way of
  // splitting the 30 letters into groups, 2^29 or over 500 million from the first position alone.
  seeds.add("regex", "backtracking", std::string("\x02", 1) + "(a+)+$" + std::string("\x00", 1) +
                                         std::string(30, 'a') + "b" + std::string("\x00", 1) + "x");
  // By Python's rules x* matches four times in axxb: empty before the a, then xx, then empty
  // before the b and at the end. A loop over matches must move on after an empty one or it never
  // ends. This seed has no replacement part.
  seeds.add("regex", "empty-matches", std::string("\x20", 1) + "x*" + std::string("\x00", 1) + "axxb");

  // Two versions, one a line. Under Python's PEP 440 the first is the lower: rc1 comes before 1.0,
  // while a dev release of post1 comes after it.
  seeds.add("version", "ordered", "1.0rc1\n1.0.post1.dev1");
  seeds.add("version", "epoch-local", "v2!1.0a1.post2.dev3+local.7\n  1.2.0 ");
  seeds.add("version", "not-a-version", "1..0\n1.0 beta 2 extra");
}

void settings(Seeds& seeds) {
  // One path serves both writes below, so the first content is read into a seed before the second
  // call replaces it.
  const fs::path cfg = seeds.scratch("setting.cfg");
  app::write_setting_cfg(cfg, text::PyValue::dict({{text::PyValue::str("settingdir"), text::PyValue::integer(0)}}));
  seeds.add("settings_cfg", "unset", platform::readFile(cfg));
  // The same value is used for the cfg and the XML seed. Its & and angle brackets are plain
  // characters in a Python literal but have to be escaped in XML.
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
  // A line break in a value would split a line-based key=value file, so text() has to write it in
  // an escaped form that the reader undoes.
  file.set("note", "two\nlines\tand\rreturn");
  seeds.add("settings_kv", "escapes", file.text());
  seeds.add("settings_kv", "comments", "# 注释\n\nkey=value=more\nempty=\n");
}


// The two forms the import targets take a table in: its CSV text, and the member list of its XLSX
// workbook.
std::string csvOf(Seeds& seeds, const table::Table& table) {
  const fs::path csv = seeds.scratch("export.csv");
  veltora::testing::writeExport(csv, table, ExportFormat::Csv);
  return platform::readFile(csv);
}
std::string workbookOf(Seeds& seeds, const table::Table& table) {
  const fs::path xlsx = seeds.scratch("export.xlsx");
  veltora::testing::writeExport(xlsx, table, ExportFormat::Xlsx);
  return memberListOf(xlsx);
}

// Export tables as the import pipelines' inputs, and the score workbooks of the score import.
void exportCells(Seeds& seeds) {
  for (const auto& [kind, name] : kKinds) {
    const table::Table table = veltora::testing::generateExport(kind, 5, 7, {.qualityColumns = true});
    const std::string text = csvOf(seeds, table), workbook = workbookOf(seeds, table);
    // Both pipelines get the same two forms of each table, so a difference in how they take it
    // comes from the pipeline and not from the seed.
    for (const char* target : {"brenvo_import", "holvane_import"}) {
      seeds.add(target, std::string(name) + "-csv", text);
      seeds.add(target, std::string(name) + "-xlsx", workbook);
    }
  }
  // A device report dated 9999-12-31, as a workbook reader keeps a date a date-time cannot hold.
  table::Table device = veltora::testing::generateExport(ExportKind::Device, 5, 9, {.qualityColumns = true});
  // One cell is changed by copying the column out, replacing the value and assigning a whole new
  // column under the same name. dates[0] needs a table with at least one row.
  std::vector<table::Cell> dates;
  const table::Column& reported = device.column("报告日期");
  for (size_t row = 0; row < device.rowCount(); ++row) dates.push_back(reported.at(row));
  dates[0] = table::Cell::text("9999-12-31 00:00:00");
  device.assign("报告日期", table::Column::fromCells(dates));
  seeds.add("holvane_import", "device-date-9999", csvOf(seeds, device));

  // Score workbooks: sound and wrong scores, a score that is no number, an expert number beyond
  // 64 bits.
  table::Table scores(6);
  scores.append("序号", table::Column::int64s({0, 0, 1, 1, 2, 2}));
  scores.append("条目", table::Column::texts({"伤害", "产品名称", "伤害", "产品名称", "伤害", "使用过程"}));
  // Read against the maximum column below: 6 of 8 and 2 of 4 are in range, 5 of 4 is too high, -1
  // of 8 is below zero, and 2.5 of 18 is a fraction. The 3 is held as text.
  scores.append("评分", table::Column::fromCells({table::Cell::integer(6), table::Cell::integer(5), table::Cell::text("3"),
                                                 table::Cell::integer(2), table::Cell::integer(-1), table::Cell::number(2.5)}));
  scores.append("满分", table::Column::int64s({8, 4, 8, 4, 8, 18}));
  scores.append("专家序号", table::Column::fromCells({table::Cell::integer(1), table::Cell::integer(1), table::Cell::number(2.0),
                                                   table::Cell::number(2.0), table::Cell::number(1e300), table::Cell::integer(3)}));
  scores.append("报告编码", table::Column::texts({"3201", "3201", "3202", "3202", "3203", "3203"}));
  const std::string scoreText = csvOf(seeds, scores);
  // The score import takes the first byte for the sampled-data workbook's extension: 0 is even and
  // gives .xls, the 1 in the next two seeds is odd and gives .xlsx.
  seeds.add("score_import", "xls-scores", std::string("\x00", 1) + scoreText);
  seeds.add("score_import", "xlsx-scores", "\x01" + scoreText);
  seeds.add("score_import", "xlsx-scores-workbook", "\x01" + workbookOf(seeds, scores));
  seeds.add("score_import", "not-a-number", std::string("\x00", 1) + "序号,条目,评分,满分,专家序号\n1,伤害,好,8,1\n");
}

// Database files as SQLite writes them: every stored form of a value, records spread over overflow
// pages, trees of several levels, and the layouts the direct reader leaves to SQLite.
void databases(Seeds& seeds) {
  const std::pair<const char*, std::string> files[] = {
      {"values",
       "PRAGMA page_size=512; CREATE TABLE table1 (a, b TEXT, c BLOB, d NUMERIC, 报告编码 TEXT);"
       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59)"
       " INSERT INTO table1 SELECT"
       "  CASE i % 8 WHEN 0 THEN 0 WHEN 1 THEN 1 WHEN 2 THEN -128 WHEN 3 THEN 2147483647"
       "   WHEN 4 THEN -9223372036854775808 WHEN 5 THEN 1.5 WHEN 6 THEN -0.0 ELSE NULL END,"
       "  CASE i % 5 WHEN 0 THEN '' WHEN 1 THEN '头痛, 恶心' WHEN 2 THEN NULL WHEN 3 THEN 'Aspirin' ELSE 'v' || i END,"
       "  CASE i % 4 WHEN 0 THEN x'' WHEN 1 THEN x'00ff10' WHEN 2 THEN 2.25 ELSE NULL END,"
       "  CASE i % 3 WHEN 0 THEN '12' WHEN 1 THEN 3.0 ELSE 'abc' END,"
       "  '3201' || i FROM n;"},
      {"overflow",
       "PRAGMA page_size=512; CREATE TABLE t (a TEXT, b BLOB, c);"
       "INSERT INTO t VALUES ('x', zeroblob(1500), 1), (printf('%.*c', 2000, 'y'), x'01', 2.5), ('z', NULL, 'end');"},
      {"levels",
       "PRAGMA page_size=512; CREATE TABLE t (k TEXT COLLATE NOCASE, v TEXT);"
       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 399)"
       " INSERT INTO t SELECT CASE i % 3 WHEN 0 THEN 'Aspirin' WHEN 1 THEN 'aspirin ' ELSE 'x' END, 'r' || i FROM n;"},
      {"layouts",
       "PRAGMA page_size=512; CREATE TABLE r (id INTEGER PRIMARY KEY, a REAL, b TEXT);"
       "INSERT INTO r VALUES (1, 3, 'x'), (7, 2.5, 'y');"
       "CREATE TABLE w (a TEXT PRIMARY KEY, b) WITHOUT ROWID; INSERT INTO w VALUES ('k', 1);"
       "CREATE TABLE g (a TEXT, b TEXT AS (a || '!'), c); INSERT INTO g (a, c) VALUES ('p', 'q');"
       "CREATE TABLE o (a TEXT); INSERT INTO o VALUES ('old'); ALTER TABLE o ADD COLUMN b DEFAULT 'new';"
       "CREATE INDEX oa ON o (a);"},
  };
  for (const auto& [name, sql] : files) {
    // The statements create their tables without IF NOT EXISTS, so the path must not already hold
    // such a database; the names in the list differ for that reason too.
    const fs::path path = seeds.scratch(std::string(name) + ".db");
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      // SQLite owns the message and frees it with the connection, so it is copied before the
      // close. The handle is a raw pointer and has to be closed before the throw.
      const std::string message = sqlite3_errmsg(db);
      sqlite3_close(db);
      throw Error("seed database " + std::string(name) + ": " + message);
    }
    sqlite3_close(db);
    seeds.add("record_scan", name, platform::readFile(path));
  }
}

// Cleaning trails, one row a line: 方法, 作用列 and 参数 as the trail workbook holds them.
void trails(Seeds& seeds) {
  using text::PyValue;
  // Gives one line of three tab-separated fields, the last two as Python literals: row("删除本列",
  // {"标记"}, {}) becomes 删除本列, ['标记'] and {}. The method is written as it is, so it must hold no
  // tab or line break.
  auto row = [](const std::string& method, const std::vector<std::string>& columns,
                const std::vector<std::pair<std::string, PyValue>>& params) {
    PyValue::Entries items;
    for (const auto& [key, value] : params) items.push_back({PyValue::str(key), value});
    PyValue::Items list;
    for (const std::string& column : columns) list.push_back(PyValue::str(column));
    return method + "\t" + text::pyRepr(PyValue::list(list)) + "\t" + text::pyRepr(PyValue::dict(items)) + "\n";
  };
  auto str = [](const std::string& value) { return PyValue::str(value); };
  // The rows build on each other: the third adds the column 标记 and the last deletes it, so their
  // order matters.
  seeds.add("cleaning_trail", "columns",
            row("复制合并", {"产品名称", "型号"}, {{"new_column_name", str("名称型号")}, {"separator", str("|")}}) +
                row("重命名列", {"规格"}, {{"new_column_name", str("规格2")}}) +
                row("新建一列", {"伤害"}, {{"new_column_name", str("标记")}, {"new_column_valuex", str("是")}}) +
                row("两列运算", {"年龄", "年龄"}, {{"new_column_name", str("倍龄")}, {"separator", str("a+b")}}) +
                row("删除本列", {"标记"}, {}));
  seeds.add("cleaning_trail", "values",
            row("填充空值", {"型号"}, {{"fill_value", str("未知")}, {"fill_method", str("手工填写")}}) +
                row("条件赋值", {"年龄"}, {{"compare_value", str("df['年龄'] > 50")}, {"G_value", PyValue::integer(1)}}) +
                row("转换格式", {"报告日期"}, {{"target_format", str("年份")}}) +
                row("替换字符", {"伤害表现"}, {{"find_text", str("；")}, {"replace_text", str(";")}}) +
                row("保留包含", {"伤害"}, {{"keyword_ct", str("严重|其他")}}) +
                row("众数对齐", {"型号"}, {{"group_col", str("产品名称")}}));
  // The second row names the same column and separator as the first, since it puts back together
  // what the first has split.
  seeds.add("cleaning_trail", "rows",
            row("扩展多行", {"伤害表现"}, {{"word_sep", str(";")}}) +
                row("还原扩行", {"伤害表现"}, {{"word_sep", str(";")}, {"depend_row", str("groupby_column_0")}}) +
                row("扩展多列", {"器械故障表现"}, {{"word_sep2", str(";")}}) +
                row("加关键词", {"伤害表现"},
                    {{"mark_column_name", str("标记")}, {"include_str", str("疼痛|出血")}, {"exclude_str", str("")},
                     {"predefined_column", str("")}, {"predefined_objects", str("")}, {"mark_value", str("疼")},
                     {"method", str("加关键词")}}) +
                row("按列去重", {"报告编码"}, {}) + row("降序排列", {"年龄"}, {}) + row("重置索引", {}, {}));
  // A trail nested in one record, as the preset cleaning entries keep theirs.
  const std::string nested = "{'方法': ['删空值行', '升序排列'], '作用列': [['型号'], ['报告日期']], '参数': [{}, {}]}";
  // The inner trail is a Python literal held as a text, so it has to be parsed a second time after
  // the row itself. Its lists run in parallel: 删空值行 goes with 型号, 升序排列 with 报告日期.
  seeds.add("cleaning_trail", "nested", row("批量规整", {}, {{"guize", str(nested)}}) + "查看数据\t[]\t{}\n");
}

// Encoding traces as the tool saves them, and files it must refuse or keep as they are.
void traces(Seeds& seeds) {
  using Json = nlohmann::ordered_json;
  // ordered_json keeps members in the order they are set here; the default json type would sort
  // them by name.
  auto entry = [](const std::string& column, const std::string& option, const std::string& rules, Json method) {
    Json e = Json::object();
    e["column"] = column;
    e["encoding_option"] = option;
    e["encoding_rules"] = rules;
    e["scaling_method"] = method;
    return e;
  };
  Json trace = Json::array();
  trace.push_back(entry("性别", "none", "男:1\n女:0\nnan:9", nullptr));
  // The hyphen is range sign, minus sign and exponent sign at once: the ranges are -5 to 20, 20 to
  // 100 and 0.00001 to 2. Splitting at the first hyphen would break the first and the third.
  trace.push_back(entry("年龄", "binning", "-5.0-20:少\n20-1e2:多\n1e-05-2.0:微", nullptr));
  trace.push_back(entry("剂量", "scaling", "缩放将对列 '剂量' 进行 标准化 处理。", "归一化"));
  trace.push_back(entry("性别", "one_hot", "", nullptr));
  // The target's sample table has no column of this name, so this entry depends on an earlier one
  // having added it.
  trace.push_back(entry("性别_编码后", "none", "1:yes", nullptr));
  seeds.add("rws_trace", "saved", trace.dump(4, ' ', false, Json::error_handler_t::replace));
  // An unknown member with nested content, an array item that is no object, and an entry with only
  // its column.
  seeds.add("rws_trace", "members",
            R"([{"column": "吸烟", "x": [1, {"k": null}], "encoding_option": "binning", "encoding_rules": "0-1:a"}, 7, {"column": "年龄"}])");
  seeds.add("rws_trace", "nested", std::string(100, '[') + std::string(100, ']'));
}

// Model lists as the tools write their defaults, with prompt memory and the manager's edits.
void modelLists(Seeds& seeds) {
  const std::string model =
      "<model name=\"DeepSeek\"><url>https://api.deepseek.com/chat/completions</url><model>deepseek-chat</model>"
      "<api_key>fill_in_tok_later</api_key></model>";
  seeds.add("tok_xml", "manager",
            "<?xml version='1.0' encoding='utf-8'?>\n<data>" + model +
                "<model name=\"Kimi\"><url>https://api.moonshot.cn/v1/chat/completions</url><model>moonshot-v1-8k</model>"
                "<api_key>fill_in_tok_later</api_key></model></data>");
  seeds.add("tok_xml", "prompts",
            "<?xml version='1.0' encoding='utf-8'?>\n<data>\n  " + model +
                "\n  <prompt>请规整以下 &lt;字段&gt; &amp; 列</prompt>\n  <history><item>第一条\n第二行</item>\n"
                "<item>第二条</item>\n</history>\n<!-- 注释 --></data>");
  // The character reference is a line break inside the key, and the CDATA section makes deep<seek>
  // plain text, not an element.
  seeds.add("tok_xml", "scoring",
            "<?xml version=\"1.0\"?><models><model name=\"DeepSeek\"><url>u</url><api_key>k&#10;x</api_key>"
            "<model><![CDATA[deep<seek>]]></model></model></models>");
  seeds.add("tok_xml", "malformed", "<data><model name=\"a\"></data>");
}

// Masking key files: members per masked column, the value "NaN" for missing cells.
void keyFiles(Seeds& seeds) {
  using Json = nlohmann::ordered_json;
  Json keys = Json::object();
  // nlohmann's json turns a list made up only of pairs that start with a text into an object, so
  // this is a map from value to mask, not a list of lists.
  keys["患者姓名"] = {{"张三", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"NaN", "7c9e6679-7425-40de-944b-e07fc1f90ae7"}};
  keys["报告单位名称"] = {{"某某医院", "9b2f2a3c-1d4e-4f5a-8b6c-7d8e9f0a1b2c"}, {"12", "c0ffee00-0000-4000-8000-000000000001"}};
  seeds.add("masking_keys", "window", keys.dump(4, ' ', false, Json::error_handler_t::replace));
  seeds.add("masking_keys", "not-texts", R"({"患者姓名": {"张三": 1}, "x": []})");
  seeds.add("masking_keys", "not-an-object", R"(["患者姓名"])");
}

// Plotting schemes as the window saves them, with members of other types and nesting at the bound.
void schemes(Seeds& seeds) {
  seeds.add("plot_scheme", "saved",
            "{\n  \"plot_type\": \"分组柱状图\",\n  \"x_values_col\": \"(无)\",\n  \"x_label_col\": \"报告单位名称\",\n"
            "  \"y_values_col\": \"数量\",\n  \"y_label_col\": \"(无)\",\n  \"group_col\": \"性别\",\n"
            "  \"legend_visible\": true,\n  \"grid_visible\": false\n}");
  // Known members with a number, list or text where the saved form has another type, and one
  // unknown member whose number overflows a double.
  seeds.add("plot_scheme", "other-types",
            R"({"plot_type": 3, "x_label_col": ["a", {"b": null}], "legend_visible": "x", "grid_visible": [], "z": 1e400})");
  // The object is one level and the 99 lists inside it make 100.
  seeds.add("plot_scheme", "nested", "{\"group_col\": " + std::string(99, '[') + std::string(99, ']') + "}");
  seeds.add("plot_scheme", "not-an-object", "[\"柱状图\"]");
}

// Model answers of the normaliser, the batch tools and the scoring window, fenced as the services
// send them, with the shapes the readers refuse.
void modelAnswers(Seeds& seeds) {
  const std::string fence = "```";
  // The same member comes as text and as a number. The number has 19 digits, which fits a signed
  // 64-bit integer but would lose its last digits as a double.
  seeds.add("normaliser_answer", "one-term",
            fence + "json\n{\"结果\": [{\"编码\": \"6418836412017003182\", \"故障\": 1, \"伤害\": 2, \"部位\": 1},\n"
                    " {\"编码\": 6427719532017004265, \"故障\": \"2\", \"伤害\": 9, \"部位\": -1}]}\n" + fence);
  seeds.add("normaliser_answer", "many-terms",
            "{\"结果\": [{\"编码\": \"1\", \"故障\": [1, 3], \"伤害\": [], \"部位\": [2.0]}, {\"编码\": \"2\"}]}");
  // Three shapes for a set of terms: a list, an object with the terms as names, and a bare text.
  seeds.add("normaliser_answer", "terms",
            fence + "json\n{\"故障表现术语\": [\"断裂\", \"漏液\"], \"伤害\": {\"出血\": 1}, \"部位术语\": \"导管\"}\n" + fence);
  // A whole service response, with the answer one JSON level down; the \n in the raw literal are
  // JSON escapes and become line breaks only when that text is decoded.
  seeds.add("normaliser_answer", "repeated-response",
            R"({"choices": [{"message": {"content": "故障表现术语\n1. 断裂\n2. 漏液\n\n伤害表现术语\n1. 出血"}}]})");
  seeds.add("normaliser_answer", "nested", "{\"结果\": " + std::string(99, '[') + std::string(99, ']') + "}");
  seeds.add("batch_answer", "results",
            "分析如下：\n" + fence + "json\n{\"R1\": \"导管断裂\", \"R2\": null, \"R3\": [1, {\"部位\": \"导管\"}], \"R9\": 2}\n" + fence);
  seeds.add("batch_answer", "array", fence + "json\n[\"R1\", \"R2\"]\n" + fence);
  // Cut off in the middle: neither the object nor the fence is closed.
  seeds.add("batch_answer", "unclosed", fence + "json\n{\"R1\": \"a\"");
  seeds.add("batch_answer", "nested", fence + "json\n{\"R1\": " + std::string(99, '[') + std::string(99, ']') + "}\n" + fence);
  // Against the target's standards of 5 and 2.5, the score 4 is in range and 7 is too high. NaN is
  // not valid JSON, though Python's reader accepts it.
  seeds.add("scoring_answer", "scores",
            fence + "json\n{\"report_id\": \"R-1\", \"scores\": [{\"item_id\": \"0a1b2c3d\", \"score\": 4, "
                    "\"deduction_reason\": \"缺少时间\"}, {\"item_id\": \"deadbeef\", \"score\": 7}, "
                    "{\"item_id\": \"00000000\", \"score\": NaN}]}\n" + fence);
  seeds.add("scoring_answer", "report-id-left", R"({"report_id": "报告ID", "scores": [{"item_id": "deadbeef", "score": -1.5}]})");
  seeds.add("scoring_answer", "no-scores", R"({"report_id": 1, "scores": {}})");
  seeds.add("scoring_answer", "nested", "{\"scores\": [" + std::string(98, '[') + std::string(98, ']') + "]}");
}

}  // namespace

// Returns 2 for a wrong argument count, 1 when a step throws and 0 when the corpus is complete.
// add() writes at once, so seeds made before a failure remain in the folder.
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
    exportCells(seeds);
    databases(seeds);
    trails(seeds);
    traces(seeds);
    modelLists(seeds);
    keyFiles(seeds);
    schemes(seeds);
    modelAnswers(seeds);
    seeds.done();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
