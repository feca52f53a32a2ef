/*
 * Reads CSV text record by record and hands it out as tables of at most the requested number of
 * rows, with every column as text. The constructor either streams a UTF-8 file in blocks or holds
 * the whole converted file in buffer_, so that nextRecord parses both alike. It also consumes the
 * first record as the header, which fixes the width for next. nextRecord leaves views into buffer_
 * or owned_ in fields_; they hold only until its next call, because refill moves the buffer's
 * contents.
 */
#include "core/io/csv_chunks.h"

#include <algorithm>
#include <deque>

#include "core/io/csv_reader.h"
#include "core/io/read.h"
#include "core/io/read_error.h"
#include "core/io/table_builder.h"
#include "core/io/xls_reader.h"
#include "core/io/xlsx_reader.h"
#include "core/platform/encoding.h"

namespace veltora::io {

namespace {

constexpr size_t kBlock = size_t{4} << 20;
// The cells a piece makes room for before its rows are read.
constexpr size_t kReservedCells = size_t{4} << 20;

// The length of `bytes` without a UTF-8 sequence cut off at its end.
size_t completeUtf8(std::string_view bytes) {
  // Steps back over continuation bytes to the lead byte and compares the length it announces with
  // what is there. For text ending in E4 B8, the lead asks for 3 bytes and 2 are present, so the
  // result stops before E4.
  size_t back = 0;
  for (size_t i = bytes.size(); i > 0 && back < 4; --i, ++back) {
    const auto c = static_cast<unsigned char>(bytes[i - 1]);
    if (c < 0x80) return bytes.size();
    if (c >= 0xC0) {
      const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      return back + 1 >= need ? bytes.size() : i - 1;
    }
  }
  return bytes.size();
}

// Whether the whole file is UTF-8, read block by block.
bool fileIsUtf8(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) readFailure(path, "文件不存在或无法打开");
  std::string block(kBlock, '\0');
  std::string carry;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    std::string text = carry + block.substr(0, static_cast<size_t>(in.gcount()));
    // The last block is checked whole, so a sequence cut off at the end of the file is not held
    // back unseen. Before that, at most three bytes are carried over to the next block.
    const size_t whole = in ? completeUtf8(text) : text.size();
    if (!platform::isValidUtf8(std::string_view(text).substr(0, whole))) return false;
    carry = text.substr(whole);
  }
  return true;
}

}  // namespace

CsvChunkReader::CsvChunkReader(ReadPass, const std::filesystem::path& path) : path_(path) {
  checkTextContent(path);
  // A UTF-8 file is read through once for this check and then opened again for streaming, which
  // keeps memory use to the buffer.
  if (fileIsUtf8(path)) {
    in_.open(path, std::ios::binary);
    if (!in_) readFailure(path, "文件不存在或无法打开");
    // A size that cannot be found is no failure, since unread_ only limits how much refill asks
    // for.
    std::error_code unknown;
    const auto size = std::filesystem::file_size(path, unknown);
    if (!unknown) unread_ = static_cast<size_t>(size);
  } else {
    std::ifstream whole(path, std::ios::binary | std::ios::ate);
    if (!whole) readFailure(path, "文件不存在或无法打开");
    std::string bytes(static_cast<size_t>(whole.tellg()), '\0');
    whole.seekg(0);
    whole.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // GB18030 only where the bytes are no UTF-8 at all: a UTF-8 file cut short is refused as such.
    const platform::TextEncoding encoding = platform::utf8OrGb18030(bytes);
    if (!encoding.encoding) readFailure(path, encoding.fault);
    refuseNulBytes(bytes, path);
    if (*encoding.encoding == platform::Encoding::Utf8) {
      buffer_ = std::move(bytes);
    } else {
      buffer_ = platform::toUtf8(std::string_view(bytes).substr(bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0),
                                 *encoding.encoding);
    }
    // With eof_ set from the start, refill does nothing and the parser treats the end of the
    // buffer as the end of the file.
    streaming_ = false;
    eof_ = true;
  }
  // The buffer must be filled before the byte order mark is looked for, and the mark skipped
  // before the header is parsed, or it would become part of the first column's name.
  if (streaming_) refill();
  if (buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
  if (nextRecord()) names_ = headerNames(std::vector<std::string>(fields_.begin(), fields_.end()));
}

CsvChunkReader::~CsvChunkReader() = default;

bool CsvChunkReader::refill() {
  if (eof_) return false;
  // Drops what has been consumed, which makes earlier views into the buffer stale; nextRecord
  // therefore starts its record over after a refill.
  buffer_.erase(0, pos_);
  pos_ = 0;
  // A record that the buffer does not hold whole is read again from its start once more bytes are
  // in: at least as many again as it holds so far (or what is left of the file), so that a record
  // of any length costs a bounded number of readings of its bytes.
  const size_t had = buffer_.size();
  // With 12 MiB held and 6 MiB unread, this asks for 6 MiB; with nothing held, it asks for one
  // block.
  const size_t want = std::min(std::max(kBlock, had), std::max(kBlock, unread_));
  buffer_.resize(had + want);
  in_.read(buffer_.data() + had, static_cast<std::streamsize>(want));
  const auto got = static_cast<size_t>(in_.gcount());
  unread_ -= std::min(unread_, got);
  buffer_.resize(had + got);
  const std::string_view added = std::string_view(buffer_).substr(had);
  // readLines_ still counts only the lines before this block here, so it has to be raised after
  // the check, not before.
  refuseNulBytes(added, path_, readLines_);
  readLines_ += static_cast<size_t>(std::count(added.begin(), added.end(), '\n'));
  if (!in_) eof_ = true;
  return got > 0 || !eof_;
}

bool CsvChunkReader::nextRecord() {
  for (;;) {
    fields_.clear();
    ownedUsed_ = 0;
    const std::string_view text = buffer_;
    const size_t n = text.size();
    // Position and line are worked on as copies and stored only once a record is whole, so an
    // incomplete one can be read again from its start.
    size_t pos = pos_, line = line_;
    bool incomplete = false;
    // Empty lines yield no record but are counted, so that line numbers in messages stay right.
    while (pos < n && (text[pos] == '\n' || text[pos] == '\r')) {
      // A carriage return at the end of the buffer may be half of a pair. Leaving the loop here
      // lets the record code below find it incomplete and fetch more.
      if (text[pos] == '\r' && pos + 1 == n && !eof_) break;
      pos += (text[pos] == '\r' && pos + 1 < n && text[pos + 1] == '\n') ? 2 : 1;
      ++line;
    }
    if (pos >= n) {
      if (eof_) return false;
      pos_ = pos;
      line_ = line;
      refill();
      continue;
    }
    const size_t recordLine = line;
    for (;;) {
      const size_t start = pos;
      if (text[pos] == '"') {
        const size_t quoteLine = line;
        const size_t content = ++pos;
        bool doubled = false;
        for (;;) {
          // A quote as the last byte of the buffer could close the field or be the first of a
          // doubled pair, which only the next byte tells.
          if (pos >= n || (pos + 1 == n && text[pos] == '"' && !eof_)) break;
          if (text[pos] == '"') {
            if (pos + 1 < n && text[pos + 1] == '"') {
              doubled = true;
              pos += 2;
              continue;
            }
            break;
          }
          // Line breaks inside quotes belong to the field but still count as lines; a \r\n pair
          // counts once, by its \n.
          if (text[pos] == '\n') ++line;
          ++pos;
        }
        if (pos >= n || (pos + 1 == n && !eof_)) {
          if (eof_ && pos >= n) readFailure(path_, "引号未闭合（从第 " + std::to_string(quoteLine) + " 行起）");
          incomplete = true;
          break;
        }
        const std::string_view inside = text.substr(content, pos - content);
        ++pos;
        const size_t tail = pos;
        while (pos < n && text[pos] != ',' && text[pos] != '\n' && text[pos] != '\r') ++pos;
        // Without a separator in sight the field may go on in the next block, so it is not
        // accepted yet.
        if (pos >= n && !eof_) {
          incomplete = true;
          break;
        }
        // A plain quoted field stays a view into the buffer; only doubled quotes or text after the
        // closing quote need a copy.
        if (!doubled && tail == pos) {
          fields_.push_back(inside);
        } else {
          if (ownedUsed_ == owned_.size()) owned_.emplace_back();
          std::string& f = owned_[ownedUsed_++];
          f.clear();
          // Each quote in here is the first of a pair, so the second is skipped: a""b becomes a"b.
          // Text after the closing quote is then added as it stands, so "ab"cd gives abcd.
          for (size_t k = 0; k < inside.size(); ++k) {
            f.push_back(inside[k]);
            if (inside[k] == '"') ++k;
          }
          f.append(text.substr(tail, pos - tail));
          fields_.emplace_back(f);
        }
      } else {
        while (pos < n && text[pos] != ',' && text[pos] != '\n' && text[pos] != '\r') ++pos;
        if (pos >= n && !eof_) {
          incomplete = true;
          break;
        }
        fields_.push_back(text.substr(start, pos - start));
      }
      if (fields_.size() > kMaxColumns)
        readFailure(path_, "第 " + std::to_string(recordLine) + " 行超过 " + std::to_string(kMaxColumns) + " 列的上限");
      if (pos < n && text[pos] == ',') {
        ++pos;
        if (pos >= n) {
          if (!eof_) {
            incomplete = true;
            break;
          }
          fields_.emplace_back();  // a trailing separator ends with an empty field
          break;
        }
        continue;
      }
      if (pos < n) {
        // Accepting the record now would leave a following \n to be counted as another line.
        if (text[pos] == '\r' && pos + 1 == n && !eof_) {
          incomplete = true;
          break;
        }
        pos += (text[pos] == '\r' && pos + 1 < n && text[pos + 1] == '\n') ? 2 : 1;
        ++line;
      }
      break;
    }
    if (incomplete) {
      if (!refill()) readFailure(path_, "文件意外结束");
      continue;
    }
    pos_ = pos;
    line_ = line;
    return true;
  }
}

table::Table CsvChunkReader::next(size_t rows) {
  const size_t width = names_.size();
  std::vector<table::TextColumnBuilder> columns(width);
  // Room for the piece's rows, but no more than a few million cells ahead: a wide header above a
  // few rows makes no room for rows that never come.
  const size_t room = std::min(rows, kReservedCells / std::max<size_t>(width, 1));
  // With 1000 columns, each makes room for at most 4194 rows.
  for (auto& column : columns) column.reserve(room);
  size_t count = 0;
  // The count is tested first, so no record is consumed that does not go into this table.
  while (count < rows && nextRecord()) {
    if (fields_.size() > width)
      readFailure(path_, "第 " + std::to_string(line_ - 1) + " 行有 " + std::to_string(fields_.size()) +
                             " 个字段，而表头只有 " + std::to_string(width) + " 列");
    for (size_t i = 0; i < width; ++i) {
      // Under three headers, the record 1,, gives one value and two missing ones, and so does a
      // record holding only 1. A quoted empty field counts as missing too.
      if (i >= fields_.size() || fields_[i].empty()) {
        columns[i].appendMissing();
      } else {
        columns[i].append(fields_[i]);
      }
    }
    ++count;
  }
  table::Table out(count);
  // Columns are added even when no record was left, so an empty piece still has the header's
  // names.
  for (size_t i = 0; i < width; ++i) out.append(names_[i], columns[i].finish());
  return out;
}

std::vector<std::string> readHeader(ReadPass pass, const std::filesystem::path& path) {
  switch (detectFormat(path)) {
    case FileFormat::Xlsx: {
      XlsxWorkbook book(pass, path);
      return book.readSheet(0, {}, true).names();
    }
    case FileFormat::Xls: {
      XlsWorkbook book(pass, path);
      return book.readSheet(0, {}).names();
    }
    case FileFormat::Docx: readFailure(path, "这是 Word 文档，不是表格文件");
    case FileFormat::Text: break;
  }
  // Constructing the reader already parses the header, so no data rows are built, though the UTF-8
  // check still reads the whole file.
  return CsvChunkReader(pass, path).header();
}

}  // namespace veltora::io
