// The paged table viewer's model, without Tk: an immutable snapshot of the table it is given, 30
// rows a page, the paging buttons' states, the jump to a typed page with its warnings as data, the
// record text of a double-clicked item and the labels. The window shows page() after every change
// and gives its grid headings the derived style kPagedViewHeadingStyle (Arial 10 bold), leaving the
// shared "Treeview.Heading" of every other grid alone.
//
// Holding a snapshot (a copy-on-write copy), the viewer's rows and its page count always agree,
// whatever the caller later does with its own table. One object per viewer window; GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench {

inline constexpr std::string_view kPagedViewTitle = "DataFrame 查看器";
// The viewer's grid style; its headings use kPagedViewHeadingStyle.
inline constexpr std::string_view kPagedViewTreeStyle = "PagedView.Treeview";
inline constexpr std::string_view kPagedViewHeadingStyle = "PagedView.Treeview.Heading";

// A warning box the viewer shows: title and text.
struct PagedViewWarning {
  std::string title;
  std::string message;
  friend bool operator==(const PagedViewWarning&, const PagedViewWarning&) = default;
};

// One grid item: its text (the row's position in the table, from 1) and the row's cell texts.
struct PagedViewItem {
  std::string text;
  std::vector<std::string> values;
};

class PagedView {
 public:
  static constexpr std::size_t kRowsPerPage = 30;

  explicit PagedView(table::Table df);

  const table::Table& table() const { return df_; }
  // Whether column `position` shows its numbers whole (table::showsWholeNumbers).
  bool wholeNumbers(std::size_t position) const { return wholeNumbers_[position] != 0; }
  std::size_t rowCount() const { return df_.rowCount(); }
  // (rows + 29) / 30: 0 for an empty table.
  std::size_t totalPages() const { return totalPages_; }
  // The page shown, from 1; stays 1 for an empty table.
  std::size_t currentPage() const { return currentPage_; }

  // The items of the current page, in table order, their cells as table views show them.
  std::vector<PagedViewItem> page() const;
  // "第 <page> 页 / 共 <pages> 页".
  std::string pageLabel() const;
  // "总行数: <rows> | 总页数: <pages>".
  std::string statusLabel() const;

  // Enabled states of 首页, 上一页, 下一页, 末页: the first two are off on page 1, the last two on
  // the last page (an empty table, page 1 of 0, leaves them on).
  struct Buttons {
    bool first = false;
    bool previous = false;
    bool next = false;
    bool last = false;
    friend bool operator==(const Buttons&, const Buttons&) = default;
  };
  Buttons buttons() const;

  // The paging buttons. Each returns whether the page is to be loaded again (首页 and 末页 always;
  // 上一页 and 下一页 only when they moved).
  bool goToFirstPage();
  bool goToPreviousPage();
  bool goToNextPage();
  bool goToLastPage();
  // 跳转 and Return in the page entry: the entry read as a whole number (blanks around it, a sign,
  // full-width digits allowed). A number from 1 to totalPages() becomes the page (returns nullopt;
  // the page is loaded again, also when unchanged); otherwise the warning "警告" / "请输入有效的页码"
  // or "警告" / "请输入1到<pages>之间的页码" and the page stays. The window empties the entry in
  // every case.
  std::optional<PagedViewWarning> goToSpecificPage(std::string_view entry);

  // The record text for a double-clicked grid item whose text is `itemText`: one line
  // "name: value" per column, joined by line breaks, none after the last; nullopt when the item
  // names no row of the table.
  std::optional<std::string> recordTextOfItem(std::string_view itemText) const;

 private:
  table::Table df_;
  std::vector<std::uint8_t> wholeNumbers_;
  std::size_t totalPages_;
  std::size_t currentPage_ = 1;
};

// A page entry read as Python's int() reads it, limited to the decimal digits 0-9 and their
// full-width forms: nullopt for anything else. Very large values saturate.
std::optional<long long> readPageNumber(std::string_view entry);

}  // namespace veltora::workbench
