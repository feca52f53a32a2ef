// A CSV file read a chunk of rows at a time, every cell as the text the file holds: no type
// inference and no not-available marks, so "007" stays "007" and "NA" stays "NA"; only an empty
// field (or a field the row lacks) is missing. Quoting, encodings and header names as the whole-file
// reader has them (csv_reader.h, read.h): UTF-8 with or without a byte-order mark, else GB18030
// where the bytes are no UTF-8 at all (platform::utf8OrGb18030);
// RFC 4180 quotes; blank lines skipped; an empty header cell is "Unnamed: N", a repeated name "X.1".
//
// A UTF-8 file is read through a buffer of a few MiB (or twice the longest record, which is read
// in time linear in its length), so memory holds one chunk and the buffer, never the whole file; a
// GB18030 file is converted whole first. The file is refused as the
// whole-file reader refuses it when it is plainly no text (its first bytes, read.h), and at the
// first NUL byte it holds (naming the line) as its bytes are read. One object per file, used by one
// thread at a time. Failures throw veltora::Error naming the file (and the line, for a quote never
// closed or a row wider than the header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/read_pass.h"
#include "core/table/table.h"

namespace veltora::io {

class CsvChunkReader {
 public:
  // Opens the file and reads its header line.
  CsvChunkReader(ReadPass pass, const std::filesystem::path& path);
  ~CsvChunkReader();
  CsvChunkReader(const CsvChunkReader&) = delete;
  CsvChunkReader& operator=(const CsvChunkReader&) = delete;

  // The column names (empty for an empty file).
  const std::vector<std::string>& header() const { return names_; }
  // The next at most `rows` data rows as text columns; a table without rows once the file is done.
  table::Table next(size_t rows);

 private:
  bool nextRecord();  // into fields_; false at the end of the file
  bool refill();      // more bytes into the buffer; false at the end of the file

  std::filesystem::path path_;
  std::ifstream in_;
  std::string converted_;  // a GB18030 file as UTF-8, or empty
  bool streaming_ = true;
  std::string buffer_;
  size_t pos_ = 0;
  bool eof_ = false;
  size_t line_ = 1;
  size_t readLines_ = 1;  // the line the next bytes read from the file begin
  size_t unread_ = SIZE_MAX;  // the file's bytes not read yet, as its size said at the start
  std::vector<std::string_view> fields_;
  std::deque<std::string> owned_;  // decoded fields; stable addresses as it grows
  size_t ownedUsed_ = 0;
  std::vector<std::string> names_;
};

// The column names of the first sheet of a workbook or of a CSV file (format by content, read.h),
// reading no more than the header row where the format allows it (XLSX, CSV; an XLS sheet is read
// whole). Names as readSheet gives them.
std::vector<std::string> readHeader(ReadPass pass, const std::filesystem::path& path);

}  // namespace veltora::io
