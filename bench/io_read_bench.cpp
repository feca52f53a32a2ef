// Reading the first sheet of large device-export-like XLSX workbooks, and the floor: inflating the
// same sheet XML without parsing it. The workbooks are written once by this program (seeded, so
// every run and the pandas comparison read the same file) to /tmp/veltora_io_read_<rows>.xlsx, with
// the same rows as CSV beside it (read by BM_ReadCsv).
//
// Usage: io_read_bench [--write ROWS] [benchmark flags]
//   --write ROWS   only writes the workbook of ROWS rows (when missing) and prints its path.
// Each benchmark reports the process's peak resident memory ("peak_MB"); run one benchmark per
// process (--benchmark_filter) to read it for that benchmark alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/io/read.h"
#include "core/io/xlsx_reader.h"
#include "core/platform/zip.h"
#include "core/table/dates.h"

namespace {

namespace fs = std::filesystem;

fs::path workbookPath(size_t rows) {
  return fs::temp_directory_path() / ("veltora_io_read_" + std::to_string(rows) + ".xlsx");
}

// The same rows as CSV (dates as "YYYY-MM-DD", blanks as empty fields).
fs::path csvPath(size_t rows) {
  return fs::temp_directory_path() / ("veltora_io_read_" + std::to_string(rows) + ".csv");
}

std::string xmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else out.push_back(c);
  }
  return out;
}

std::string columnLetters(size_t column) {
  std::string s;
  for (size_t c = column + 1; c > 0; c = (c - 1) / 26) s.insert(s.begin(), char('A' + (c - 1) % 26));
  return s;
}

// 40 columns as a national device export has them: an 18-digit report code stored as text, three
// dates, three numbers, and 33 texts of varied cardinality with some blank cells.
void writeWorkbook(size_t rows, const fs::path& path, const fs::path& csv) {
  std::mt19937_64 rng(20261217);
  auto below = [&](uint64_t n) { return rng() % n; };
  const std::vector<std::string> headers = [] {
    std::vector<std::string> h = {"报告编码", "报告日期", "事件发生日期", "接收日期", "患者年龄",
                                  "数量", "金额", "产品名称", "注册证编号", "型号", "规格",
                                  "生产企业", "伤害", "伤害表现", "器械故障表现", "报告单位名称",
                                  "监测机构", "市级监测机构", "省级监测机构", "UDI"};
    for (int i = 1; h.size() < 40; ++i) h.push_back("字段" + std::to_string(i));
    return h;
  }();
  const std::vector<std::string> words = {"输液器", "留置针", "导管", "注射器", "敷料", "缝合线",
                                          "心脏支架", "人工晶体", "呼吸机", "监护仪", "血糖仪",
                                          "破裂", "渗漏", "堵塞", "断裂", "皮疹", "过敏", "发热"};
  std::vector<std::string> strings;
  std::unordered_map<std::string, size_t> index;
  auto sst = [&](const std::string& s) {
    auto [it, added] = index.emplace(s, strings.size());
    if (added) strings.push_back(s);
    return it->second;
  };
  const uint64_t cardinality[] = {20, 300, 5000, 50, 2, 800, 120, 40000, 12, 3000};
  fs::path sheetFile = path.string() + ".sheet.tmp";
  {
    std::ofstream out(sheetFile, std::ios::binary);
    std::ofstream csvOut(csv, std::ios::binary);
    for (size_t c = 0; c < headers.size(); ++c) csvOut << (c ? "," : "") << headers[c];
    csvOut << "\n";
    std::string csvLine;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><dimension ref=\"A1:AN"
        << rows + 1 << "\"/><sheetData>";
    std::string line;
    line = "<row r=\"1\" spans=\"1:40\">";
    for (size_t c = 0; c < headers.size(); ++c) {
      line += "<c r=\"" + columnLetters(c) + "1\" t=\"s\"><v>" + std::to_string(sst(headers[c])) + "</v></c>";
    }
    out << line << "</row>";
    char buf[64];
    for (size_t r = 0; r < rows; ++r) {
      const std::string rn = std::to_string(r + 2);
      line = "<row r=\"" + rn + "\" spans=\"1:40\">";
      csvLine.clear();
      for (size_t c = 0; c < headers.size(); ++c) {
        const std::string ref = columnLetters(c) + rn;
        if (c) csvLine += ',';
        if (c == 0) {
          std::snprintf(buf, sizeof buf, "3201%014llu", (unsigned long long)(r / 2 * 7919 % 100000000000000ull));
          line += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(sst(buf)) + "</v></c>";
          csvLine += buf;
        } else if (c <= 3) {
          if (c == 3 && below(10) == 0) continue;
          const int64_t serial = 43466 + static_cast<int64_t>(below(2200));
          line += "<c r=\"" + ref + "\" s=\"1\"><v>" + std::to_string(serial) + "</v></c>";
          csvLine += veltora::table::formatDateTime(
              veltora::table::DateTime{(serial - 25569) * int64_t{86400} * 1000000000}, "%Y-%m-%d");
        } else if (c == 4) {
          std::string v = std::to_string(below(90));
          line += "<c r=\"" + ref + "\"><v>" + v + "</v></c>";
          csvLine += v;
        } else if (c == 5) {
          std::string v = std::to_string(1 + below(20));
          line += "<c r=\"" + ref + "\"><v>" + v + "</v></c>";
          csvLine += v;
        } else if (c == 6) {
          std::snprintf(buf, sizeof buf, "%.2f", double(below(1000000)) / 100.0);
          line += "<c r=\"" + ref + "\"><v>" + buf + "</v></c>";
          csvLine += buf;
        } else {
          if (below(8) == 0) continue;  // blank cell
          uint64_t k = below(cardinality[c % 10]);
          std::string text = words[k % words.size()] + words[(k / 7) % words.size()] + "-" + std::to_string(k);
          if (c == 13) text += "；" + words[below(words.size())];
          line += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(sst(text)) + "</v></c>";
          csvLine += text;
        }
      }
      out << line << "</row>";
      csvOut << csvLine << "\n";
    }
    out << "</sheetData></worksheet>";
  }
  std::string sstXml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
      std::to_string(strings.size()) + "\" uniqueCount=\"" + std::to_string(strings.size()) + "\">";
  for (const auto& s : strings) sstXml += "<si><t>" + xmlEscape(s) + "</t></si>";
  sstXml += "</sst>";
  const std::string ns = "http://schemas.openxmlformats.org/";
  veltora::platform::ZipWriter zip(path);
  zip.addBytes("[Content_Types].xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"" + ns + "package/2006/content-types\">"
               "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
               "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
               "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
               "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
               "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
               "</Types>");
  zip.addBytes("_rels/.rels",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + ns + "package/2006/relationships\">"
               "<Relationship Id=\"rId1\" Type=\"" + ns + "officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  zip.addBytes("xl/workbook.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + ns + "spreadsheetml/2006/main\" "
               "xmlns:r=\"" + ns + "officeDocument/2006/relationships\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  zip.addBytes("xl/_rels/workbook.xml.rels",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + ns + "package/2006/relationships\">"
               "<Relationship Id=\"rId1\" Type=\"" + ns + "officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
               "<Relationship Id=\"rId2\" Type=\"" + ns + "officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
               "<Relationship Id=\"rId3\" Type=\"" + ns + "officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
  zip.addBytes("xl/styles.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"" + ns + "spreadsheetml/2006/main\">"
               "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
               "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
               "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
               "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
               "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
               "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
               "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>");
  zip.addBytes("xl/sharedStrings.xml", sstXml);
  zip.addFile("xl/worksheets/sheet1.xml", sheetFile);
  zip.close();
  fs::remove(sheetFile);
}

const fs::path& ensureWorkbook(size_t rows) {
  static std::map<size_t, fs::path> made;
  auto it = made.find(rows);
  if (it != made.end()) return it->second;
  fs::path path = workbookPath(rows);
  if (!fs::exists(path) || !fs::exists(csvPath(rows))) writeWorkbook(rows, path, csvPath(rows));
  return made[rows] = path;
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ReadSheet(benchmark::State& state) {
  const size_t rows = static_cast<size_t>(state.range(0));
  const fs::path& path = ensureWorkbook(rows);
  veltora::io::ReadOptions options{{"报告编码"}};
  for (auto _ : state) {
    veltora::table::Table t = veltora::io::readSheet(path, options);
    if (t.rowCount() != rows || t.columnCount() != 40) state.SkipWithError("wrong shape");
    benchmark::DoNotOptimize(t);
  }
  state.counters["peak_MB"] = peakMegabytes();
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_ReadCsv(benchmark::State& state) {
  const size_t rows = static_cast<size_t>(state.range(0));
  ensureWorkbook(rows);
  const fs::path path = csvPath(rows);
  veltora::io::ReadOptions options{{"报告编码"}};
  for (auto _ : state) {
    veltora::table::Table t = veltora::io::readSheet(path, options);
    if (t.rowCount() != rows || t.columnCount() != 40) state.SkipWithError("wrong shape");
    benchmark::DoNotOptimize(t);
  }
  state.counters["peak_MB"] = peakMegabytes();
}

void BM_InflateSheet(benchmark::State& state) {
  const size_t rows = static_cast<size_t>(state.range(0));
  const fs::path& path = ensureWorkbook(rows);
  uint64_t bytes = 0;
  for (auto _ : state) {
    veltora::io::XlsxWorkbook book(path);
    bytes = book.inflateSheet(0);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["xml_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_MB"] = peakMegabytes();
}

BENCHMARK(BM_ReadSheet)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCsv)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflateSheet)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--write") == 0) {
    size_t rows = std::strtoull(argv[2], nullptr, 10);
    std::printf("%s\n", ensureWorkbook(rows).c_str());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
