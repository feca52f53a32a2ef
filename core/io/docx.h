// Text of Word (DOCX) documents: the body's top-level paragraphs and the cells of its top-level
// tables, content controls and custom XML elements looked through wherever they wrap paragraphs,
// tables, rows, cells or runs. Built on libzip and a streaming XML parser that refuses document type declarations (no
// entity is ever expanded); the document part may hold at most 256 MiB once inflated.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace veltora::io {

struct DocxTable {
  // Each row's cells, each cell's text: its own paragraphs joined by "\n" (text of tables nested
  // in the cell is not part of it). A merged cell is one cell, given where it starts.
  std::vector<std::vector<std::string>> rows;
};

struct DocxDocument {
  // Top-level paragraphs of the body; a paragraph's text joins its runs (hyperlinks included),
  // with tabs as "\t" and line breaks as "\n". Text in drawings and text boxes is left out.
  std::vector<std::string> paragraphs;
  std::vector<DocxTable> tables;
  // Paragraph texts and cell texts together, in document order.
  std::vector<std::string> inOrder;
};

// Throws veltora::Error naming the file when it is missing, not a ZIP archive, damaged, not a
// Word document (no word/document.xml), larger than the cap or not well-formed XML.
DocxDocument readDocx(const std::filesystem::path& path);

}  // namespace veltora::io
