#include "core/io/read.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "core/io/csv_reader.h"
#include "core/io/read_error.h"
#include "core/io/xls_reader.h"
#include "core/io/xlsx_reader.h"
#include "core/platform/paths.h"

namespace veltora::io {

namespace {

constexpr unsigned char kOle2Magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// An OLE2 file holding an "EncryptedPackage" stream is an encrypted OOXML workbook. The stream
// name stands in the directory in UTF-16LE.
bool holdsEncryptedPackage(std::ifstream& in) {
  static const std::string name = [] {
    std::string s;
    for (char c : std::string_view("EncryptedPackage")) {
      s.push_back(c);
      s.push_back('\0');
    }
    return s;
  }();
  in.clear();
  in.seekg(0);
  std::string buffer(1 << 20, '\0');
  std::string carry;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    std::string chunk = carry + buffer.substr(0, static_cast<size_t>(in.gcount()));
    if (chunk.find(name) != std::string::npos) return true;
    carry = chunk.size() > name.size() ? chunk.substr(chunk.size() - name.size()) : chunk;
  }
  return false;
}

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

bool asciiLowerEquals(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && startsWithNoCase(text, lower);
}

}  // namespace

// A file that is neither a ZIP archive nor a compound file is read as text. A look at its first
// bytes refuses what is plainly something else: binary content (NUL bytes, the signature of an
// image, a PDF or a compressed file) and web pages or XML documents (an HTML page saved under a
// ".xls" name would otherwise load as one column of markup). Both CSV readers take this look.
void checkTextContent(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) readFailure(path, "文件不存在或无法打开");
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  std::string_view bytes = head;
  // UTF-16 text holds NUL bytes; the text reader reports its encoding.
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return;
  static constexpr std::string_view kSignatures[] = {
      "\x89PNG", "\xFF\xD8\xFF", "GIF87a", "GIF89a", "%PDF-", "\x1F\x8B", "7z\xBC\xAF\x27\x1C", "Rar!\x1A\x07",
      "\x7F" "ELF"};
  bool binary = bytes.find('\0') != std::string_view::npos;
  for (std::string_view signature : kSignatures) binary = binary || bytes.starts_with(signature);
  if (binary) readFailure(path, "不是表格文件或文本文件");
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  while (!bytes.empty() && (bytes.front() == ' ' || bytes.front() == '\t' || bytes.front() == '\r' ||
                            bytes.front() == '\n')) {
    bytes.remove_prefix(1);
  }
  static constexpr std::string_view kMarkup[] = {"<!doctype", "<html", "<?xml", "<head", "<body",
                                                 "<table",    "<meta", "<!--",  "<title"};
  for (std::string_view start : kMarkup) {
    if (startsWithNoCase(bytes, start)) readFailure(path, "不是表格文件（内容是 HTML 网页或 XML 文档）");
  }
}

namespace {

// Runs `work` over the opened workbook of `path`, whatever its format.
template <typename Result>
Result withWorkbook(ReadPass pass, const std::filesystem::path& path,
                    const std::function<Result(const std::vector<std::string>& names,
                                               const std::function<table::Table(size_t)>& read)>& work,
                    const ReadOptions& options) {
  switch (detectFormat(path)) {
    case FileFormat::Xlsx: {
      XlsxWorkbook book(pass, path);
      book.setProgress(options.progress);
      return work(book.sheetNames(), [&](size_t i) { return book.readSheet(i, options.textColumns); });
    }
    case FileFormat::Xls: {
      XlsWorkbook book(pass, path);
      book.setProgress(options.progress);
      return work(book.sheetNames(), [&](size_t i) { return book.readSheet(i, options.textColumns); });
    }
    case FileFormat::Docx: readFailure(path, "这是 Word 文档，不是表格文件");
    case FileFormat::Text: checkTextContent(path); break;
  }
  std::vector<std::string> names{platform::pathToUtf8(path.stem())};
  return work(names, [&](size_t) { return readCsv(pass, path, options.textColumns, kCsvChunkBytes, options.progress); });
}

}  // namespace

FileFormat detectFormat(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) readFailure(path, "这是文件夹，不是文件");
  std::ifstream in(path, std::ios::binary);
  if (!in) readFailure(path, "文件不存在或无法打开");
  unsigned char head[8] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const size_t got = static_cast<size_t>(in.gcount());
  if (got >= 4 && head[0] == 'P' && head[1] == 'K' &&
      ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6))) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive) return FileFormat::Xlsx;  // the workbook reader reports the damage
    bool workbook = zip_name_locate(archive, "xl/workbook.xml", 0) >= 0;
    bool document = zip_name_locate(archive, "word/document.xml", 0) >= 0;
    zip_discard(archive);
    if (document && !workbook) return FileFormat::Docx;
    return FileFormat::Xlsx;
  }
  const bool ole2 = got == 8 && std::memcmp(head, kOle2Magic, 8) == 0;
  if (ole2 && holdsEncryptedPackage(in)) readFailure(path, "工作簿已加密（受密码保护），无法读取");
  // An XLSX workbook is a ZIP archive: under its name, anything else is a damaged file, not a table
  // to guess at. (Text under a ".xls" name is read as text: some systems export it so.)
  const std::string ending = platform::pathToUtf8(path.extension());
  if (asciiLowerEquals(ending, ".xlsx") || asciiLowerEquals(ending, ".xlsm")) {
    readFailure(path, "文件名是 Excel 工作簿，内容却不是");
  }
  return ole2 ? FileFormat::Xls : FileFormat::Text;
}

std::vector<std::string> sheetNames(ReadPass pass, const std::filesystem::path& path) {
  using Names = std::vector<std::string>;
  return withWorkbook<Names>(
      pass, path, [](const Names& names, const std::function<table::Table(size_t)>&) { return names; }, {});
}

table::Table readSheet(ReadPass pass, const std::filesystem::path& path, const ReadOptions& options) {
  return readSheet(pass, path, size_t{0}, options);
}

table::Table readSheet(ReadPass pass, const std::filesystem::path& path, std::string_view sheetName,
                       const ReadOptions& options) {
  return withWorkbook<table::Table>(
      pass, path,
      [&](const std::vector<std::string>& names, const std::function<table::Table(size_t)>& read) {
        auto it = std::find(names.begin(), names.end(), sheetName);
        if (it == names.end()) readFailure(path, "工作表 " + quoted(sheetName) + " 不存在");
        return read(static_cast<size_t>(it - names.begin()));
      },
      options);
}

table::Table readSheet(ReadPass pass, const std::filesystem::path& path, size_t sheetIndex,
                       const ReadOptions& options) {
  return withWorkbook<table::Table>(
      pass, path,
      [&](const std::vector<std::string>& names, const std::function<table::Table(size_t)>& read) {
        if (sheetIndex >= names.size()) {
          readFailure(path, "工作簿只有 " + std::to_string(names.size()) + " 个工作表，没有第 " +
                                std::to_string(sheetIndex + 1) + " 个");
        }
        return read(sheetIndex);
      },
      options);
}

table::Table readChosenSheet(ReadPass pass, const std::filesystem::path& path, const SheetChoice& sheet,
                             const ReadOptions& options) {
  if (const std::size_t* index = std::get_if<std::size_t>(&sheet)) return readSheet(pass, path, *index, options);
  return readSheet(pass, path, std::string_view(std::get<std::string>(sheet)), options);
}

std::vector<NamedTable> readAllSheets(ReadPass pass, const std::filesystem::path& path, const ReadOptions& options) {
  using All = std::vector<NamedTable>;
  return withWorkbook<All>(
      pass, path,
      [&](const std::vector<std::string>& names, const std::function<table::Table(size_t)>& read) {
        All all;
        for (size_t i = 0; i < names.size(); ++i) all.push_back({names[i], read(i)});
        return all;
      },
      options);
}

}  // namespace veltora::io
