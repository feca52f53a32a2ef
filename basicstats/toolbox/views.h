// The small views of the toolbox: the advanced find (`plok`: rows whose listed columns hold a
// keyword pattern), the compact report table (`TOOLS_lumoread2`), the dictionary view's text
// (`TOOLS_view_dict`) and the web page of a table (`TOOLS_web_view`: one self-contained page, a
// multi-select slicer per column, every cell escaped, no network). Tables handed in are never
// changed. Throw Error with the cause. Engine only.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>

#include "core/table/table.h"

namespace veltora::basicstats {

// The rows of `data` whose search text ("######" and the listed columns' shared search text)
// contains a match of `lst2`; the columns of `data`, labels kept. Throws Error for an unknown or
// empty column name and for an invalid pattern.
table::Table plok(const std::string& lst2, const std::string& lst1, const table::Table& data);

// The compact table of 23 columns, latest 事件发生日期 first, 报告编码 as 规整编码.
table::Table TOOLS_lumoread2(const table::Table& datax_owercount_all);

// The text of the dictionary view: with `methon` 1 the text and two line breaks; else every row's
// first two cells as "key:value" and two line breaks.
std::string dictionaryText(const table::Table& str_helper);

// "表现具体细项": the element counts of a PSUR row's keywords over the reports the row counts
// (most frequent first), and those reports with their search text in 关键字查找列.
std::pair<table::Table, table::Table> classDetails(const table::Table& source, const std::string& dataMode,
                                                   const std::string& keywordMark, const std::string& exclusion);

// The page of a table (its row labels first), as HTML text.
std::string webPage(const table::Table& pageTable);

// Writes `folder`/temp_webview.xls (sheet "temp_webview"), reads it back and writes
// `folder`/temp_webview.html; returns the page's path. A table beyond an XLS sheet (65,535 rows, or
// 255 columns beside the row labels) is written as an XLSX workbook under that name, and its page is
// written all the same. What the workbook could not hold as it was (the page shows the workbook's
// cells) goes to `console` as the writer's warning lines. Throws Error when a file cannot be
// written or read back.
std::filesystem::path TOOLS_web_view(const table::Table& ori_data, const std::filesystem::path& folder,
                                     std::ostream& console);

}  // namespace veltora::basicstats
