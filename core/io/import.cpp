/*
 * Reads the files a user chose and refuses the import when none of them holds a value. tables()
 * reads every file whole, notes beside each table what it holds and decides once at the end;
 * table() is the same route for a single file. pieces() decides first, in a pass that stops at the
 * first file with a value, then goes through the files from the start and hands their rows to the
 * listener. columns() stands outside this and only returns names.
 */
#include "core/io/import.h"

#include <algorithm>
#include <cassert>
#include <optional>

#include "core/io/csv_chunks.h"
#include "core/io/empty_import.h"
#include "core/io/json_table.h"
#include "core/io/read.h"

namespace veltora::io {

std::vector<table::Table> TableImport::tables(std::span<const std::filesystem::path> paths, const SheetChoice& sheet,
                                              const ReadOptions& options, const Progress& progress) {
  std::vector<table::Table> tables;
  std::vector<ImportedFile> files;
  tables.reserve(paths.size());
  files.reserve(paths.size());
  double shown = 0;
  // Lets rising values through alone: a repeated or smaller value is dropped, and so is a first 0,
  // as `shown` starts there.
  const auto report = [&](double read) {
    if (!progress || read <= shown) return;
    shown = read;
    progress(read, paths.size());
  };
  ReadOptions reading = options;
  for (const std::filesystem::path& path : paths) {
    const double before = static_cast<double>(tables.size());
    if (progress) {
      // The caller's own options.progress still gets the plain share of this file; `progress` gets
      // it on top of the files already read. With two files done, a share of 0.5 in the third is
      // reported as 2.5.
      reading.progress = [&report, &options, before](double share) {
        if (options.progress) options.progress(share);
        report(before + share);
      };
    }
    tables.push_back(readChosenSheet(ReadPass(), path, sheet, reading));
    files.push_back(importedFile(path, tables.back()));
    report(static_cast<double>(tables.size()));
  }
  refuseEmptyImport(files);
  return tables;
}

table::Table TableImport::table(const std::filesystem::path& path, const SheetChoice& sheet, const ReadOptions& options) {
  return std::move(tables(std::span(&path, 1), sheet, options).front());
}

std::vector<std::string> TableImport::columns(const std::filesystem::path& path, Format format,
                                              const ReadOptions& jsonOptions) {
  if (format == Format::Json) return readJsonTable(ReadPass(), path, jsonOptions).names();
  return readHeader(ReadPass(), path);
}

namespace {

// A workbook's first sheet with every column as text, so that cells keep the digits the sheet shows.
table::Table workbookAsText(ReadPass pass, const std::filesystem::path& path) {
  // The text columns are given by name, so the header has to be read before the rows.
  ReadOptions allText;
  allText.textColumns = readHeader(pass, path);
  return readSheet(pass, path, std::size_t{0}, allText);
}

}  // namespace

void TableImport::pieces(std::span<const std::filesystem::path> paths, std::span<const Format> formats,
                         std::size_t pieceRows, const PieceListener& listener, const ReadOptions& jsonOptions) {
  assert(paths.size() == formats.size() && pieceRows > 0);
  const ReadPass pass;
  // The shorter list bounds both loops where the assert is compiled out.
  const std::size_t count = std::min(paths.size(), formats.size());
  // The decision comes before any piece is given: the files are looked at in order until one holds
  // a value (a CSV file as far as its first piece with one; the tables read whole are kept for the
  // pieces), so nothing of a refused import is ever handed on.
  std::vector<std::optional<table::Table>> kept(count);
  std::vector<ImportedFile> files;
  bool value = false;
  for (std::size_t index = 0; index < count && !value; ++index) {
    const std::filesystem::path& path = paths[index];
    switch (formats[index]) {
      case Format::Workbook: kept[index] = workbookAsText(pass, path); break;
      case Format::Json: kept[index] = readJsonTable(pass, path, jsonOptions); break;
      case Format::Csv: {
        CsvChunkReader reader(pass, path);
        // A CSV file's entry starts from the header and grows with each piece. The reference stays
        // valid because nothing else is added to `files` while this reader runs.
        ImportedFile& file = files.emplace_back(importedFile(path, reader.header()));
        for (table::Table rows = reader.next(pieceRows); rows.rowCount() > 0 && !file.values;
             rows = reader.next(pieceRows)) {
          addPiece(file, rows);
        }
        break;
      }
    }
    // Workbooks and JSON tables get their entry here; the CSV case added its own and left
    // kept[index] empty. Either way a round adds one entry, which files.back() below relies on.
    if (kept[index]) files.push_back(importedFile(path, *kept[index]));
    value = files.back().values;
  }
  if (!value) refuseEmptyImport(files);

  // Files after the first one with a value are opened here for the first time, so a reader can
  // still throw once pieces of earlier files have been given.
  for (std::size_t index = 0; index < count; ++index) {
    const std::filesystem::path& path = paths[index];
    if (listener.fileStarts) listener.fileStarts(index);
    const auto give = [&](const table::Table& rows, std::size_t done, std::size_t total) {
      if (listener.piece) listener.piece(rows, done, total);
    };
    switch (formats[index]) {
      case Format::Workbook: {
        if (listener.sheetStarts) listener.sheetStarts(sheetNames(pass, path).at(0));
        const table::Table sheet = kept[index] ? std::move(*kept[index]) : workbookAsText(pass, path);
        kept[index].reset();
        // 2,500 rows in pieces of 1,000 give `end` = 1,000, 2,000 and 2,500, the last piece
        // holding 500 rows. A `pieceRows` of 0 would never move `start`.
        for (std::size_t start = 0; start < sheet.rowCount(); start += pieceRows) {
          const std::size_t end = std::min(sheet.rowCount(), start + pieceRows);
          std::vector<std::uint32_t> rows(end - start);
          for (std::size_t r = start; r < end; ++r) rows[r - start] = static_cast<std::uint32_t>(r);
          give(sheet.take(rows), end, sheet.rowCount());
        }
        break;
      }
      case Format::Csv: {
        CsvChunkReader reader(pass, path);
        std::size_t done = 0;
        for (table::Table rows = reader.next(pieceRows); rows.rowCount() > 0; rows = reader.next(pieceRows)) {
          done += rows.rowCount();
          give(rows, done, 0);
        }
        break;
      }
      case Format::Json: {
        const table::Table all = kept[index] ? std::move(*kept[index]) : readJsonTable(pass, path, jsonOptions);
        kept[index].reset();
        // The whole table goes out in one call, whatever `pieceRows` is.
        if (all.rowCount() > 0) give(all, all.rowCount(), all.rowCount());
        break;
      }
    }
  }
}

}  // namespace veltora::io
