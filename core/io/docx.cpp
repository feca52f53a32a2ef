#include "core/io/docx.h"

#include <zip.h>

#include <memory>

#include "core/io/inflate.h"
#include "core/io/read_error.h"
#include "core/platform/zip.h"
#include "core/io/xml_stream.h"

namespace veltora::io {

namespace {

constexpr uint64_t kMaxDocumentBytes = uint64_t{256} << 20;

// Content controls (sdt, their content in sdtContent) and custom XML elements wrap paragraphs,
// tables, rows, cells and runs without changing what they are: the parser looks through them.
bool isWrapper(std::string_view name) {
  return name == "sdt" || name == "sdtContent" || name == "customXml";
}

// Elements of a paragraph that hold its runs.
bool isRunHolder(std::string_view name) {
  return isWrapper(name) || name == "hyperlink" || name == "fldSimple" || name == "smartTag" || name == "ins";
}

struct DocumentParser : XmlStream {
  DocxDocument document;
  // The open elements, innermost last, each with what the parser asks of the elements around it,
  // worked out as it opens, so that no question walks the open elements (a document nested
  // thousands of levels deep is read in time linear in its length).
  struct Level {
    std::string name;   // local name
    size_t container;   // the nearest open element at or below it that is not a wrapper, or SIZE_MAX
    size_t holdersFrom; // the lowest depth from which it and every element between are run holders
  };
  std::vector<Level> stack;
  // The paragraph being collected: its depth in `stack`, or SIZE_MAX.
  size_t paragraph = SIZE_MAX;
  bool cellParagraph = false;
  std::string text;
  bool inText = false;
  // Open tables, innermost last: true for a top-level table of the body (the one collected).
  std::vector<bool> tables;
  std::vector<std::string> cellParagraphs;
  bool inCell = false;

  // The nearest open element that is not a wrapper, and its depth; SIZE_MAX when none.
  size_t container(std::string_view& name) const {
    if (stack.empty() || stack.back().container == SIZE_MAX) return SIZE_MAX;
    name = stack[stack.back().container].name;
    return stack.back().container;
  }
  bool containerIs(std::string_view expected) const {
    std::string_view name;
    return container(name) != SIZE_MAX && name == expected;
  }
  // True inside the collected top-level table and none nested in it.
  bool inTopTable() const { return tables.size() == 1 && tables.back(); }
  // True when the element about to open sits in a run of the collected paragraph (directly, or
  // through hyperlinks, simple fields, smart tags, insertions or content controls).
  bool inParagraphRun() const {
    if (paragraph == SIZE_MAX || stack.empty() || stack.back().name != "r") return false;
    const size_t run = stack.size() - 1;
    if (run <= paragraph) return false;
    return run == paragraph + 1 || stack[run - 1].holdersFrom <= paragraph + 1;
  }

  void push(std::string_view name) {
    const size_t depth = stack.size();
    const size_t below = depth == 0 ? SIZE_MAX : stack.back().container;
    const size_t holdersBelow = depth == 0 ? 0 : stack.back().holdersFrom;
    stack.push_back(Level{std::string(name), isWrapper(name) ? below : depth,
                          isRunHolder(name) ? holdersBelow : depth + 1});
  }

  void start(std::string_view name, const char**) override {
    if (name == "tbl") {
      const bool top = tables.empty() && containerIs("body");
      tables.push_back(top);
      if (top) document.tables.emplace_back();
    } else if (name == "tr" && inTopTable() && containerIs("tbl")) {
      document.tables.back().rows.emplace_back();
    } else if (name == "tc" && inTopTable() && containerIs("tr") && !document.tables.back().rows.empty()) {
      inCell = true;
      cellParagraphs.clear();
    } else if (name == "p") {
      if (tables.empty() && containerIs("body")) {
        paragraph = stack.size();
        cellParagraph = false;
        text.clear();
      } else if (inCell && inTopTable() && containerIs("tc")) {
        paragraph = stack.size();
        cellParagraph = true;
        text.clear();
      }
    } else if (name == "t" && inParagraphRun()) {
      inText = true;
    } else if (name == "tab" && inParagraphRun()) {
      text.push_back('\t');
    } else if ((name == "br" || name == "cr") && inParagraphRun()) {
      text.push_back('\n');
    }
    push(name);
  }

  void end(std::string_view name) override {
    stack.pop_back();
    if (name == "t") {
      inText = false;
    } else if (name == "p" && paragraph == stack.size()) {
      if (cellParagraph) {
        cellParagraphs.push_back(text);
      } else {
        document.paragraphs.push_back(text);
        document.inOrder.push_back(text);
      }
      paragraph = SIZE_MAX;
    } else if (name == "tc" && inCell && inTopTable() && containerIs("tr")) {
      std::string cell;
      for (size_t i = 0; i < cellParagraphs.size(); ++i) cell += (i ? "\n" : "") + cellParagraphs[i];
      document.tables.back().rows.back().push_back(cell);
      document.inOrder.push_back(cell);
      inCell = false;
    } else if (name == "tbl" && !tables.empty()) {
      tables.pop_back();
    }
  }

  void characters(std::string_view chars) override {
    if (inText) text.append(chars);
  }
};

}  // namespace

DocxDocument readDocx(const std::filesystem::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) {
    const std::string cause = platform::libzipCause(code);
    if (code == ZIP_ER_NOENT || code == ZIP_ER_OPEN || code == ZIP_ER_READ) {
      readFailure(path, "文件不存在或无法打开（" + cause + "）");
    }
    readFailure(path, "不是有效的 Word 文档，压缩包已损坏或不完整（" + cause + "）");
  }
  std::unique_ptr<zip_t, void (*)(zip_t*)> guard(archive, [](zip_t* a) { zip_discard(a); });
  zip_int64_t index = zip_name_locate(archive, "word/document.xml", 0);
  if (index < 0) readFailure(path, "不是 Word 文档（缺少 word/document.xml）");
  std::unique_ptr<MemberStream> file = openMember(archive, static_cast<zip_uint64_t>(index));
  if (!file) readFailure(path, "无法打开 word/document.xml（" + platform::libzipCause(zip_get_error(archive)) + "）");
  DocumentParser parser;
  std::string buffer(1 << 16, '\0');
  uint64_t total = 0;
  for (;;) {
    const int64_t got = file->read(buffer.data(), buffer.size());
    if (got < 0) readFailure(path, "word/document.xml 已损坏（" + file->error() + "）");
    total += static_cast<uint64_t>(got);
    if (total > kMaxDocumentBytes) {
      readFailure(path, "word/document.xml 解压后超过 " + std::to_string(kMaxDocumentBytes) + " 字节");
    }
    std::string problem = parser.feed(buffer.data(), static_cast<size_t>(got), got == 0);
    if (!problem.empty()) readFailure(path, "word/document.xml 不是有效的 XML（" + problem + "）");
    if (got == 0) break;
  }
  return std::move(parser.document);
}

}  // namespace veltora::io
