// What a table view shows cut: the cells of a treeview whose text is wider than its column leaves
// room for. A cell draws its text 4 pixels in from either side (measured on screenshots of the
// clam theme); the text is measured in the font of the tree's style. For the window tests of every
// table view, and the screen sweep's check of values.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/table/view_text.h"
#include "core/text/unicode.h"
#include "core/ui/interp.h"
#include "core/ui/widgets.h"

namespace veltora::testing {

// The font the cells of `tree` are drawn in.
inline std::string cellFont(const ui::Treeview& tree) {
  std::string style = tree.cget("-style").str();
  if (style.empty()) style = "Treeview";
  std::string font = tree.interp().call({"ttk::style", "lookup", style, "-font"}).str();
  return font.empty() ? "TkDefaultFont" : font;
}

// "column: text" for every cut cell of the shown columns (or of the columns `only` names), in
// view order.
inline std::vector<std::string> cutCells(const ui::Treeview& tree, const std::vector<std::string>& only = {}) {
  ui::Interp& interp = tree.interp();
  const std::string font = cellFont(tree);
  const std::vector<std::string> columns = tree.cget("-columns").strings();
  std::vector<std::string> cut;
  for (const std::string& item : tree.items()) {
    const std::vector<std::string> values = tree.values(item);
    for (std::size_t k = 0; k < columns.size() && k < values.size(); ++k) {
      if (!only.empty() && std::find(only.begin(), only.end(), columns[k]) == only.end()) continue;
      const long long width = tree.call({"column", columns[k], "-width"}).toInt();
      if (interp.call({"font", "measure", font, values[k]}).toInt() + 8 > width) cut.push_back(columns[k] + ": " + values[k]);
    }
  }
  return cut;
}

// "heading: text" for the cells of the columns `tree` displays whose text is a number, date, time or
// code (table::isValueText) and shows cut, in the first `most` rows (the tree column's texts too,
// when it is shown); each column and text once. With `everyCell` false only the longest texts of a
// column are measured (the three with the most characters and the three with the most bytes, which
// ideographs make wide), to keep a sweep's check quick: a text of fewer characters and bytes than
// those is taken to be no wider.
inline std::vector<std::string> cutValues(const ui::Treeview& tree, std::size_t most = 200, bool everyCell = true) {
  ui::Interp& interp = tree.interp();
  const std::string font = cellFont(tree);
  const std::vector<std::string> columns = tree.cget("-columns").strings();
  std::vector<std::string> shown = tree.cget("-displaycolumns").strings();
  if (shown.size() == 1 && shown[0] == "#all") shown = columns;
  std::vector<std::string> checked;
  for (const std::string& column : shown) {
    const bool number = !column.empty() && std::all_of(column.begin(), column.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    const std::size_t position = number ? std::stoul(column)
                                        : static_cast<std::size_t>(std::find(columns.begin(), columns.end(), column) - columns.begin());
    if (position < columns.size()) checked.push_back(columns[position]);
  }
  const std::vector<std::string> showing = tree.cget("-show").strings();
  if (std::find(showing.begin(), showing.end(), "tree") != showing.end()) checked.push_back("#0");
  // The value texts of each checked column, each once.
  std::vector<std::vector<std::string>> texts(checked.size());
  const std::vector<std::string> items = tree.items();
  for (std::size_t i = 0; i < items.size() && i < most; ++i) {
    const std::vector<std::string> values = tree.values(items[i]);
    for (std::size_t k = 0; k < checked.size(); ++k) {
      std::string text;
      if (checked[k] == "#0") {
        text = tree.call({"item", items[i], "-text"}).str();
      } else {
        const auto position = static_cast<std::size_t>(std::find(columns.begin(), columns.end(), checked[k]) - columns.begin());
        if (position < values.size()) text = values[position];
      }
      if (table::isValueText(text) && std::find(texts[k].begin(), texts[k].end(), text) == texts[k].end()) texts[k].push_back(text);
    }
  }
  std::vector<std::string> cut;
  for (std::size_t k = 0; k < checked.size(); ++k) {
    std::vector<std::string> measured = texts[k];
    if (!everyCell && measured.size() > 6) {
      const auto longest = [&](auto length) {
        std::vector<std::string> order = texts[k];
        std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) { return length(a) > length(b); });
        order.resize(3);
        return order;
      };
      measured = longest([](const std::string& t) { return text::codePointLength(t); });
      for (const std::string& text : longest([](const std::string& t) { return t.size(); }))
        if (std::find(measured.begin(), measured.end(), text) == measured.end()) measured.push_back(text);
    }
    if (measured.empty()) continue;
    const long long width = tree.call({"column", checked[k], "-width"}).toInt();
    std::string heading = tree.call({"heading", checked[k], "-text"}).str();
    if (heading.empty()) heading = checked[k];
    for (const std::string& text : measured)
      if (interp.call({"font", "measure", font, text}).toInt() + 8 > width) cut.push_back(heading + ": " + text);
  }
  return cut;
}

// Whether a shown text reads as a count: a whole number of at most 12 digits (longer ones are
// codes), or one written as a decimal ("13.0").
inline bool readsAsCount(const std::string& text, bool& decimal) {
  std::size_t digits = 0, at = text.size() > 1 && text[0] == '-' ? 1 : 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
  decimal = text.compare(at, std::string::npos, ".0") == 0;
  return digits > 0 && digits <= 12 && (at == text.size() || decimal);
}

// The columns of `tree` that show counts as decimals or a missing count as "nan", in the first
// `most` rows, as "heading: text": columns whose texts are all whole numbers, whole numbers written
// as decimals, "nan" or empty, where a whole number written as a decimal stands beside a bare one
// ("3384.0" beside "15192"), or the heading names a count (数, 计, 一般, 严重, or a pivot's count of
// report codes such as 报告编码合计) and a decimal one or "nan" is among them. What it does not
// see: a count under another heading that shows only decimals or "nan" beside bare numbers (a text
// column of numbers with a missing cell shows "nan" too), and a decimal column that shows whole
// values only in those rows under a count's heading is taken for one.
inline std::vector<std::string> countsShownAsDecimals(const ui::Treeview& tree, std::size_t most = 200) {
  const std::vector<std::string> columns = tree.cget("-columns").strings();
  const std::vector<std::string> items = tree.items();
  std::vector<std::string> found;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    bool counts = true, bare = false, decimals = false, flawed = false;
    std::string example;
    for (std::size_t i = 0; i < items.size() && i < most && counts; ++i) {
      const std::vector<std::string> values = tree.values(items[i]);
      if (k >= values.size() || values[k].empty()) continue;
      bool decimal = false;
      if (values[k] == "nan") {
        flawed = true;
        if (example.empty()) example = "nan";
      } else if (readsAsCount(values[k], decimal)) {
        if (decimal) {
          flawed = decimals = true;
          if (example.empty() || example == "nan") example = values[k];
        } else {
          bare = true;
        }
      } else {
        counts = false;
      }
    }
    if (!counts || !flawed) continue;
    const std::string heading = tree.call({"heading", columns[k], "-text"}).str();
    const auto startsCodeCount = [&](const std::string& codes) {
      return heading.rfind(codes, 0) == 0 && heading.size() > codes.size();
    };
    const bool countName = heading.find("数") != std::string::npos || heading.find("计") != std::string::npos ||
                           heading == "一般" || heading == "严重" || startsCodeCount("报告编码") ||
                           startsCodeCount("报告表编码");
    if ((bare && decimals) || countName) found.push_back(heading + ": " + example);
  }
  return found;
}

}  // namespace veltora::testing
