// The search bar of a table tab, without Tk: the sixteen one-character buttons as functions on the
// tab's table, the chosen column and the entry text. The window reads its widgets into a
// SearchBarRequest, calls pressSearchButton once and acts on the returned SearchBarAction (a new
// tab, the report browser, the table store, or closing the tab).
//
// Cell texts are the one text form of table cells (a missing value reads "nan"). User patterns of
// 含 and 无 are regular expressions run under the PCRE2 limits of core/text/regex.h; 找 uses the
// project's own expression evaluator. The tab's table is never changed.
//
// Stateless; runs on the caller's thread. Every failure throws veltora::Error; pressSearchButton's
// message reads "操作“<button>”失败：" + the cause, for the window's error box "错误".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench {

// The chosen column before the user picks one, and the text box's first text.
inline constexpr std::string_view kSearchNoColumn = "列名";
inline constexpr std::string_view kSearchInitialText = "关键词1|关键词2";
// The title of the error box that shows a failing button's message.
inline constexpr std::string_view kSearchErrorTitle = "错误";
// The mode 透 gives its tab.
inline constexpr std::string_view kCountTabMode = "1";

// The sixteen button labels, left to right: 含 无 是 大 小 等 升 降 扩 浏 列 找 透 拆 存 关.
const std::vector<std::string>& searchBarButtons();

// The entry text of a press: the text box's content without leading and trailing blanks, tabs and
// line breaks (inner line breaks stay).
std::string searchEntryText(std::string_view raw);

// 含: the rows whose cell text contains a match of `pattern` (a regular expression, unanchored,
// case-sensitive). Throws for an unknown column or an invalid or runaway pattern.
table::Table searchContains(const table::Table& df, const std::string& column, const std::string& pattern);
// 无: the rows 含 would drop.
table::Table searchExcludes(const table::Table& df, const std::string& column, const std::string& pattern);
// 是 and 等: the rows whose cell text equals `text` exactly (the cell text is not trimmed).
table::Table searchEquals(const table::Table& df, const std::string& column, const std::string& text);
// 大 and 小: the rows whose cell, read as a number, is strictly greater (less) than `text` read as a
// number; missing cells never pass. Throws when a cell of the column or the text is no number.
table::Table searchGreater(const table::Table& df, const std::string& column, const std::string& text);
table::Table searchLess(const table::Table& df, const std::string& column, const std::string& text);
// 升 and 降: all rows sorted by the column (stable, missing values last in both directions, texts by
// code point). Throws when the column mixes values that cannot be compared (numbers and texts).
table::Table searchSort(const table::Table& df, const std::string& column, bool ascending);

// A number as the number filters read it: optional blanks, sign, digits with an optional decimal
// point, optional exponent, optional blanks. nullopt for anything else (the empty text included).
std::optional<double> readSearchNumber(std::string_view text);

struct SearchBarRequest {
  table::Table table;  // the tab's table at the press (after any heading sort)
  std::string methon;  // the tab's mode
  table::Table ori;    // the tab's source table
  std::string column;  // the chosen column xt11
  std::string text;    // the text box's whole content (trimmed here)
};

struct SearchBarAction {
  enum class Kind {
    kOpenTab,        // open `table` in mode `methon` with source `ori` (nullopt: its own source)
    kReportBrowser,  // open the report browser on `table` (a copy) and `column`
    kTableStore,     // offer `table` (a copy) to the table store
    kCloseTab,       // close the tab
  };
  Kind kind = Kind::kOpenTab;
  table::Table table;
  std::string methon;
  std::optional<table::Table> ori;
  std::string column;
};

// One press of the button labelled `button`. Throws Error "操作“<button>”失败：<cause>"; an unknown
// label is a programmer error (asserted).
SearchBarAction pressSearchButton(std::string_view button, const SearchBarRequest& request);

}  // namespace veltora::workbench
