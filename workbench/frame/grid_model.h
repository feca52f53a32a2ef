// The computations behind a table tab, without Tk: paging, the page label, heading sorts and their
// cache, the column width table, the "psur" preparation, and the texts of the record pane and the
// record text viewer.
//
// Stateless functions, except SortCache, which belongs to the GUI thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench {

// Rows divided by page size, rounded up; 0 for a table without rows.
std::size_t pageCount(std::size_t rows, std::size_t page_size);

// Row positions [first, last) of a page (counted from 0); an empty range past the end or for a
// negative page.
std::pair<std::size_t, std::size_t> pageRows(std::size_t rows, long page, std::size_t page_size);

// The grid's requested height for a page of `rowsOnPage` rows: the rows, at most 20.
std::size_t visibleRows(std::size_t rowsOnPage);

// The page label: rows, "，", page + 1, "/", pages, no blanks ("95，1/4").
std::string pageLabel(std::size_t rows, long page, std::size_t pages);

// The console line of a page change: "当前页： <page+1> / <pages>".
std::string pageConsoleLine(long page, std::size_t pages);

// The tab label for a local time: "数据_" and HHMMSS.
std::string tabNameAt(std::chrono::system_clock::time_point when);

// The initial column widths by column name, in table order (49 entries); other columns are 200.
std::vector<std::pair<std::string, int>> SETTING_get_width();
inline constexpr int kDefaultColumnWidth = 200;

// The tab's table sorted by one column: stable, missing values last in both directions; every row
// keeps its label and cells.
table::Table sortForHeading(const table::Table& data, const std::string& col, bool ascending);

// The cache of heading sorts, shared by all tabs. An entry is found by the identity of the table
// that was sorted (the same column buffers, names and labels: a table and its copies) together with
// the column and the direction; it holds the sorted table, which nobody changes. The cache keeps the
// `capacity` most recently used entries.
class SortCache {
 public:
  explicit SortCache(std::size_t capacity = 32) : capacity_(capacity) {}
  // The sorted table, from the cache or sorted now and stored. A failing sort stores nothing.
  table::Table sorted(const table::Table& data, const std::string& col, bool ascending);
  std::size_t size() const { return entries_.size(); }
  std::size_t hits() const { return hits_; }

 private:
  struct Entry {
    table::Table source;  // keeps the source's buffers alive, so their identity stays unique
    std::string col;
    bool ascending;
    table::Table result;
  };
  std::size_t capacity_;
  std::size_t hits_ = 0;
  std::list<Entry> entries_;  // most recently used first
};

// True when `a` and `b` are the same table: a copy of one another, sharing every column buffer.
bool sameTable(const table::Table& a, const table::Table& b);

// The "psur" preparation of a table tab: when the table has "报表类型", count cells become count
// lists, every row carries the first row's tag, "报告表编码" is cut out of column names, and each
// column whose values are all whole numbers (missing counting as 0) becomes whole numbers. A text
// converts only when it is the plain written form of its number, so codes such as "00123" keep the
// column as it was. Tables without "报表类型" come back unchanged.
table::Table PSRU_ori_owercount_lumoread(const table::Table& df);

// The record pane's text: one line "name: value" per column for which the row has a value.
std::string recordPaneText(const std::vector<std::string>& columns, const std::vector<std::string>& values);

}  // namespace veltora::workbench
