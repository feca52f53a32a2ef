#include "core/table/render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/text/pyformat.h"
#include "core/text/unicode.h"

namespace veltora::table {

using text::padLeft;
using text::padRight;

namespace {

std::string escaped(std::string text, bool escapeControls) {
  if (!escapeControls || text.find_first_of("\n\r\t") == std::string::npos) return text;
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

}  // namespace

std::string renderPlain(const Table& table) { return renderPlain(table, PlainTextOptions{}); }

std::string renderPlain(const Table& table, const PlainTextOptions& options) {
  if (table.rowCount() == 0) {
    std::string out = "Empty DataFrame\nColumns: [";
    for (std::size_t c = 0; c < table.columnCount(); ++c) out += (c ? ", " : "") + table.name(c);
    return out + "]\nIndex: []";
  }
  const std::size_t rows = table.rowCount();
  std::vector<std::string> labels(options.rowLabels ? rows : 0);
  std::size_t labelWidth = 0;
  for (std::size_t r = 0; r < labels.size(); ++r) {
    labels[r] = textForm(table.rowLabel(r));
    labelWidth = std::max(labelWidth, text::codePointLength(labels[r]));
  }
  std::vector<std::vector<std::string>> cells(table.columnCount());
  std::vector<std::size_t> widths(table.columnCount());
  std::vector<std::string> names(table.columnCount());
  for (std::size_t c = 0; c < table.columnCount(); ++c) {
    names[c] = escaped(table.name(c), options.escapeControls);
    widths[c] = text::codePointLength(names[c]);
    cells[c].resize(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      cells[c][r] = escaped(table.column(c).text(r), options.escapeControls);
      widths[c] = std::max(widths[c], text::codePointLength(cells[c][r]));
    }
  }
  // Without the label column the first column has no separator before it.
  const auto separatorBefore = [&](std::size_t c) {
    return options.rowLabels || c > 0 ? options.separator : std::string();
  };
  std::string out = options.rowLabels ? std::string(labelWidth, ' ') : std::string();
  for (std::size_t c = 0; c < table.columnCount(); ++c) out += separatorBefore(c) + padLeft(names[c], widths[c]);
  for (std::size_t r = 0; r < rows; ++r) {
    out += "\n";
    if (options.rowLabels) out += padRight(labels[r], labelWidth);
    for (std::size_t c = 0; c < table.columnCount(); ++c) out += separatorBefore(c) + padLeft(cells[c][r], widths[c]);
  }
  return out;
}

std::vector<std::string> widestNumberTexts(const Column& column, std::size_t most) {
  // Every distinct text once, by its length in characters.
  std::vector<std::string> texts;
  switch (column.type()) {
    case ColumnType::Int64: {
      // Of whole numbers the extremes have the most digits.
      const auto values = column.int64s();
      if (values.empty()) return {};
      const auto [low, high] = std::minmax_element(values.begin(), values.end());
      texts = {column.text(static_cast<std::size_t>(low - values.begin())),
               column.text(static_cast<std::size_t>(high - values.begin()))};
      break;
    }
    case ColumnType::Float64: {
      // The lengths first, without making the texts (a value seen a moment ago is not measured
      // again); then the texts of the longest values only.
      const auto values = column.float64s();
      std::vector<std::uint8_t> lengths(values.size());
      constexpr std::size_t kRemembered = 4096;
      // Every slot starts out remembering 0.0 (its bits are 0).
      std::vector<std::uint64_t> seenBits(kRemembered, 0);
      std::vector<std::uint8_t> seenLength(kRemembered, static_cast<std::uint8_t>(text::floatReprLength(0.0)));
      std::size_t longest = 0;
      for (std::size_t row = 0; row < values.size(); ++row) {
        std::uint64_t bits;
        std::memcpy(&bits, &values[row], sizeof bits);
        const std::size_t slot = (bits ^ (bits >> 29) ^ (bits >> 47)) % kRemembered;
        if (seenBits[slot] != bits) {
          seenBits[slot] = bits;
          seenLength[slot] = static_cast<std::uint8_t>(text::floatReprLength(values[row]));
        }
        lengths[row] = seenLength[slot];
        longest = std::max<std::size_t>(longest, lengths[row]);
      }
      std::vector<std::string> out;
      for (const std::size_t length : {longest, longest - 1}) {
        for (std::size_t row = 0; row < values.size() && out.size() < most && length > 0; ++row) {
          if (lengths[row] != length) continue;
          std::string shown = column.text(row);
          if (std::find(out.begin(), out.end(), shown) == out.end()) out.push_back(std::move(shown));
        }
      }
      return out;
    }
    case ColumnType::Object:
      for (std::size_t row = 0; row < column.size(); ++row) {
        const Cell cell = column.at(row);
        if (!cell.isNumber() && !cell.isMissing()) return {};
        texts.push_back(textForm(cell));
      }
      break;
    default:
      return {};
  }
  std::size_t longest = 0;
  for (const std::string& text : texts) longest = std::max(longest, text.size());
  std::vector<std::string> out;
  std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& text : texts) {
    if (out.size() == most || text.size() + 1 < longest) break;
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
  }
  return out;
}

}  // namespace veltora::table
