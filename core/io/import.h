// The one way the programs read a table file that a user chose: an import, the second table of a
// merge or an update, a rule table, a trail, a filter list, a criteria or score workbook. Every
// entry of the three programs that reads a user's table comes here, and nowhere else can (the
// readers need a pass, read_pass.h): the file is read as read.h reads it, and on what was read the
// decision is taken that nothing to import is a failed import (empty_import.h), so that no entry
// can hand on an empty table as if it were the user's data.
//
// Every failure throws veltora::Error naming the file: what the reader refuses (read.h) and what
// refuseEmptyImport refuses. Functions keep no state and may run on any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/io/read_options.h"
#include "core/table/table.h"

namespace veltora::io {

class TableImport {
 public:
  // (files read, files): the files read so far, the one being read counted by the share of it read
  // (read_options.h), rising; at least after each file. From the reading thread, which is the
  // caller's or one of the readers' own.
  using Progress = std::function<void(double, std::size_t)>;

  // The sheet `sheet` of every file of `paths` (a CSV file: the file), in the same order. Refused
  // when none of them holds a value in a data cell; files that hold none beside one that does are
  // returned as read.
  static std::vector<table::Table> tables(std::span<const std::filesystem::path> paths,
                                          const SheetChoice& sheet = std::size_t{0}, const ReadOptions& options = {},
                                          const Progress& progress = {});
  // The same for one file.
  static table::Table table(const std::filesystem::path& path, const SheetChoice& sheet = std::size_t{0},
                            const ReadOptions& options = {});

  // Files taken in pieces of rows, for an import that writes each piece as it comes (the batch
  // import into a database): the format of each file is named by the caller (its name's ending).
  enum class Format {
    Workbook,  // the first sheet (XLSX or XLS by content), every column read as text
    Csv,       // every cell as the text the file holds (csv_chunks.h), a piece at a time
    Json,      // a JSON table (json_table.h), whole, with the options given
  };
  // The column names of a file: of the first sheet's header and of a CSV file's header line, read
  // without the rows below them where the format allows (csv_chunks.h); of a JSON table, the
  // table's. A file without a header gives none; nothing is decided here.
  static std::vector<std::string> columns(const std::filesystem::path& path, Format format,
                                          const ReadOptions& jsonOptions = {});
  struct PieceListener {
    std::function<void(std::size_t file)> fileStarts;           // before anything of the file is read
    std::function<void(const std::string& sheet)> sheetStarts;  // a workbook: the first sheet's name
    // `rows` of the file, its rows [done - rows.rowCount(), done) of `total` (0: not known, CSV).
    std::function<void(const table::Table& rows, std::size_t done, std::size_t total)> piece;
  };
  // Reads `paths` in order, in pieces of at most `pieceRows` rows (a file without rows gives none).
  // Refused before any piece is given when none of the files holds a value: they are looked at
  // first, each as far as its first value (a CSV file is then read again, a file read whole is
  // kept for its pieces).
  static void pieces(std::span<const std::filesystem::path> paths, std::span<const Format> formats,
                     std::size_t pieceRows, const PieceListener& listener, const ReadOptions& jsonOptions = {});
};

}  // namespace veltora::io
