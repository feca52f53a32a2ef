// How the readers' and the unpacker's time grows with their input, in the shapes of input that a
// file built to hold a reader takes: each benchmark runs at 1×, 4× and 16× its input (the second
// argument), and the time of the 16× run should stay within 20× that of the 1× run.
//
//   BM_Csv/<shape>/<scale>          a CSV file read through the import door (io::TableImport::table)
//       0 one long quoted cell of 16 × <scale> MiB among short rows
//       1 one long line of 16,384 fields, 16 × <scale> MiB in all
//       2 a quote opened and never closed, 16 × <scale> MiB of text after it (refused)
//   BM_CsvPieces/<shape>/<scale>    the same files read in pieces (io::TableImport::pieces),
//       shapes 0, 1
//   BM_XlsxEmptyCells/<spelling>/<scale>   a sheet of 4 × <scale> MiB of rows of cells without a value
//       0 <c/>   1 <c/> with a comment every 300 KB   2 one cell a line   3 <c></c>
//       4 <c r="B7" s="1"/>
//     beside BM_InflateXlsxEmptyCells, the time merely inflating the same sheet takes (the floor)
//   BM_XlsxLongToken/<part>/<scale>  a workbook whose shared strings (0) or styles (1) hold one
//       comment or attribute value of <scale> MiB
//   BM_DocxDeepNesting/<scale>      a document whose paragraph lies 1,000 × <scale> content controls
//       deep, with as many runs in it
//   BM_Unpack/<scale>               an archive of 1,000 × <scale> one-byte members unpacked over the
//       files of the previous unpack
//
// The inputs are written once per run into the run's folder (bench/run_folder.h). Each benchmark
// checks what it read. Every block of 128 KiB or more that the readers take comes fresh from the
// system, as it does for a read in a program that has just started, and every run of a reader
// starts with the processor's caches holding other data, as a user's read finds them: otherwise the
// repeated runs of a small input find their memory already touched and their bytes in the caches,
// while a large input beyond the caches' reach meets neither, and the comparison of sizes would
// measure the caches. For the same reason the CSV files start at 16 MiB: a reader's copies of a
// smaller file stay in the processor's last cache (32 MiB here) while it works on them, and such a
// file is read faster per byte than any larger one.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/checks.h"
#include "bench/run_folder.h"
#include "core/io/docx.h"
#include "core/io/import.h"
#include "core/io/xlsx_reader.h"
#include "core/io/zip_stream.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/zip.h"
#include "tests/support/read_pass.h"
#include "tests/support/workbook_bomb.h"

namespace {

namespace fs = std::filesystem;
using veltora::bench::check;
using veltora::io::TableImport;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Fills the processor's caches with other data before a timed run (not timed itself).
void coolCaches(benchmark::State& state) {
  static std::vector<unsigned char> other(64 * kMiB);
  state.PauseTiming();
  for (std::size_t at = 0; at < other.size(); at += 64) other[at] = static_cast<unsigned char>(other[at] + 1);
  benchmark::DoNotOptimize(other.data());
  state.ResumeTiming();
}

// A text of `size` bytes of words, with commas (or without) but no quote or line break.
std::string filler(std::size_t size, bool commas = true) {
  const std::string word = commas ? "报告内容,ab cd " : "报告内容 ab cd ";
  std::string text;
  text.reserve(size + word.size());
  while (text.size() < size) text += word;
  text.resize(size);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  while (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
  return text;
}

std::string shortRows(int from, int count) {
  std::string rows;
  for (int i = from; i < from + count; ++i) rows += std::to_string(i) + ",短\n";
  return rows;
}

constexpr std::size_t kWideColumns = 16384;

// The size of a CSV file at 1×.
constexpr std::size_t kCsvUnit = 16 * kMiB;

const fs::path& csvFile(int shape, std::size_t scale) {
  static std::vector<std::vector<fs::path>> written(3, std::vector<fs::path>(17));
  fs::path& path = written[static_cast<std::size_t>(shape)][scale];
  if (!path.empty()) return path;
  path = veltora::bench::runFolder() / ("csv_" + std::to_string(shape) + "_" + std::to_string(scale) + ".csv");
  const std::size_t size = scale * kCsvUnit;
  std::string text;
  switch (shape) {
    case 0:
      text = "编号,描述\n" + shortRows(0, 100) + "100,\"" + filler(size) + "\"\n" + shortRows(101, 100);
      break;
    case 1: {
      std::string header, line;
      const std::string field = filler(size / kWideColumns - 1, false);
      for (std::size_t c = 0; c < kWideColumns; ++c) {
        header += (c ? ",列" : "列") + std::to_string(c);
        line += (c ? "," : "") + field;
      }
      text = header + "\n" + line + "\n";
      break;
    }
    default: {
      const std::string line = filler(199) + "\n";
      std::string body;
      while (body.size() < size) body += line;
      text = "编号,描述\n" + shortRows(0, 100) + "100,\"" + body;
      break;
    }
  }
  veltora::platform::writeFileAtomically(path, text);
  return path;
}

void BM_Csv(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const fs::path& path = csvFile(shape, static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    coolCaches(state);
    if (shape == 2) {
      bool refused = false;
      try {
        TableImport::table(path);
      } catch (const veltora::Error&) {
        refused = true;
      }
      check(refused, "an unclosed quote is refused");
    } else {
      const veltora::table::Table table = TableImport::table(path);
      check(shape == 0 ? table.rowCount() == 201 : table.columnCount() == kWideColumns, "the long cell or line read");
      benchmark::DoNotOptimize(table);
    }
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}

void BM_CsvPieces(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  // The pieces are read through a buffer of a few MiB, which the long record outgrows at 1×.
  const fs::path& path = csvFile(shape, static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    coolCaches(state);
    std::size_t rows = 0;
    TableImport::PieceListener listener;
    listener.piece = [&rows](const veltora::table::Table& piece, std::size_t, std::size_t) { rows += piece.rowCount(); };
    const TableImport::Format format = TableImport::Format::Csv;
    TableImport::pieces(std::span(&path, 1), std::span(&format, 1), 10000, listener);
    check(rows == (shape == 0 ? 201u : 1u), "every row in pieces");
  }
}

// One row of 255 cells without a value in the given spelling.
std::string emptyRow(int spelling) {
  std::string row = "<row>";
  for (int cell = 0; cell < 255; ++cell) {
    switch (spelling) {
      case 2: row += "<c/>\n"; break;
      case 3: row += "<c></c>"; break;
      case 4: {
        std::string column;
        for (int n = cell + 1; n > 0; n = (n - 1) / 26) column.insert(column.begin(), static_cast<char>('A' + (n - 1) % 26));
        row += "<c r=\"" + column + "7\" s=\"1\"/>";
        break;
      }
      default: row += "<c/>"; break;
    }
  }
  return row + "</row>";
}

// A sheet of 4 × `scale` MiB of empty rows in `spelling`, below a header row of one cell.
const fs::path& emptyCellsWorkbook(int spelling, std::size_t scale) {
  static std::vector<std::vector<fs::path>> written(5, std::vector<fs::path>(17));
  fs::path& path = written[static_cast<std::size_t>(spelling)][scale];
  if (!path.empty()) return path;
  path = veltora::bench::runFolder() /
         ("empty_" + std::to_string(spelling) + "_" + std::to_string(scale) + ".xlsx");
  const std::string row = emptyRow(spelling);
  std::string block;
  for (std::size_t since = 0; block.size() + row.size() <= kMiB;) {
    block += row;
    since += row.size();
    if (spelling == 1 && since >= 300000) {
      block += "<!-- 注释 -->";
      since = 0;
    }
  }
  veltora::testing::writeRepeatedSheet(path, veltora::io::detail::compressBlock(block, false), 4 * scale,
                                       std::nullopt, {}, veltora::testing::kHeaderCellRow);
  return path;
}

void BM_XlsxEmptyCells(benchmark::State& state) {
  const fs::path& path = emptyCellsWorkbook(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    coolCaches(state);
    const veltora::table::Table table = veltora::testing::readSheet(path);
    check(table.columnCount() == 1 && table.rowCount() == 0, "the header alone");
    benchmark::DoNotOptimize(table);
  }
}

void BM_InflateXlsxEmptyCells(benchmark::State& state) {
  const fs::path& path = emptyCellsWorkbook(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    coolCaches(state);
    veltora::io::XlsxWorkbook book(veltora::testing::ReadTestPass::pass(), path);
    benchmark::DoNotOptimize(book.inflateSheet(0));
  }
}

// A workbook of one text cell whose shared strings (part 0) hold a comment of `scale` MiB, or whose
// styles (part 1) hold a number format of that length.
const fs::path& longTokenWorkbook(int part, std::size_t scale) {
  static std::vector<std::vector<fs::path>> written(2, std::vector<fs::path>(17));
  fs::path& path = written[static_cast<std::size_t>(part)][scale];
  if (!path.empty()) return path;
  path = veltora::bench::runFolder() / ("token_" + std::to_string(part) + "_" + std::to_string(scale) + ".xlsx");
  const std::string text(scale * kMiB, 'A');
  veltora::platform::ZipWriter zip(path);
  zip.addBytes("xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>");
  zip.addBytes("xl/_rels/workbook.xml.rels",
               "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
  zip.addBytes("xl/sharedStrings.xml",
               "<sst><si><t>名称</t></si>" + (part == 0 ? "<!--" + text + "-->" : std::string()) + "</sst>");
  zip.addBytes("xl/styles.xml", "<styleSheet><numFmts><numFmt numFmtId=\"200\" formatCode=\"" +
                                    (part == 1 ? text : std::string("0")) + "\"/></numFmts></styleSheet>");
  zip.addBytes("xl/worksheets/sheet1.xml",
               "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
               "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row></sheetData></worksheet>");
  zip.close();
  return path;
}

void BM_XlsxLongToken(benchmark::State& state) {
  const fs::path& path = longTokenWorkbook(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    coolCaches(state);
    const veltora::table::Table table = veltora::testing::readSheet(path);
    check(table.rowCount() == 1 && table.has("名称"), "the one cell");
    benchmark::DoNotOptimize(table);
  }
}

const fs::path& deepDocument(std::size_t scale) {
  static std::vector<fs::path> written(17);
  fs::path& path = written[scale];
  if (!path.empty()) return path;
  path = veltora::bench::runFolder() / ("deep_" + std::to_string(scale) + ".docx");
  const std::size_t depth = 1000 * scale;
  std::string body = "<w:document xmlns:w=\"w\"><w:body><w:p>";
  for (std::size_t level = 0; level < depth; ++level) body += "<w:sdt><w:sdtContent>";
  for (std::size_t run = 0; run < depth; ++run) body += "<w:r><w:t>字</w:t></w:r>";
  for (std::size_t level = 0; level < depth; ++level) body += "</w:sdtContent></w:sdt>";
  body += "</w:p></w:body></w:document>";
  veltora::platform::ZipWriter zip(path);
  zip.addBytes("word/document.xml", body);
  zip.close();
  return path;
}

void BM_DocxDeepNesting(benchmark::State& state) {
  const std::size_t scale = static_cast<std::size_t>(state.range(0));
  const fs::path& path = deepDocument(scale);
  for (auto _ : state) {
    coolCaches(state);
    const veltora::io::DocxDocument document = veltora::io::readDocx(path);
    check(document.paragraphs.size() == 1 && document.paragraphs[0].size() == 3 * 1000 * scale, "the paragraph");
    benchmark::DoNotOptimize(document);
  }
}

void BM_Unpack(benchmark::State& state) {
  const std::size_t members = 1000 * static_cast<std::size_t>(state.range(0));
  const fs::path folder = veltora::bench::runSubfolder("unpack_" + std::to_string(members));
  const fs::path archive = folder / "wvk.zip";
  {
    veltora::platform::ZipWriter zip(archive);
    for (std::size_t i = 0; i < members; ++i) zip.addBytes("资源库/表" + std::to_string(i) + ".txt", "x");
    zip.close();
  }
  veltora::platform::extractArchive(archive, folder / "out");
  for (auto _ : state) {
    veltora::platform::extractArchive(archive, folder / "out");
  }
  check(fs::file_size(folder / "out" / "资源库" / ("表" + std::to_string(members - 1) + ".txt")) == 1, "the last member");
  fs::remove_all(folder);
}

const bool kFreshBlocks = mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;

const std::vector<int64_t> kScales = {1, 4, 16};
BENCHMARK(BM_Csv)->ArgsProduct({{0, 1, 2}, kScales})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CsvPieces)->ArgsProduct({{0, 1}, kScales})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XlsxEmptyCells)->ArgsProduct({{0, 1, 2, 3, 4}, kScales})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflateXlsxEmptyCells)->ArgsProduct({{0, 1, 2, 3, 4}, kScales})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XlsxLongToken)->ArgsProduct({{0, 1}, kScales})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DocxDeepNesting)->ArgsProduct({kScales})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Unpack)->ArgsProduct({kScales})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
