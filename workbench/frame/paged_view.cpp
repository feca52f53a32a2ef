/*
 * Cuts a table snapshot into pages and answers page moves, typed page numbers and item texts.
 * After construction the one thing that changes is currentPage_; page(), pageLabel() and buttons()
 * are worked out from it at each call, so a caller moves first and then asks again. Typed pages
 * and item texts go through the same reader, readPageNumber.
 */
#include "workbench/frame/paged_view.h"

#include <algorithm>
#include <limits>

#include "core/table/view_text.h"
#include "core/text/unicode.h"

namespace veltora::workbench {

using table::Table;

// The initialisers after df_ read the member, not the moved-from parameter, so df_ must stay
// declared first. The page count rounds up: 61 rows give (61 + 29) / 30 = 3.
PagedView::PagedView(Table df)
    : df_(std::move(df)), wholeNumbers_(table::wholeNumberColumns(df_)), totalPages_((df_.rowCount() + kRowsPerPage - 1) / kRowsPerPage) {}

std::vector<PagedViewItem> PagedView::page() const {
  // currentPage_ is never below 1, so the unsigned subtraction cannot wrap. With 61 rows, page 3
  // runs from 60 to min(90, 61) and holds one item.
  const std::size_t start = (currentPage_ - 1) * kRowsPerPage;
  const std::size_t end = std::min(start + kRowsPerPage, df_.rowCount());
  std::vector<PagedViewItem> items;
  for (std::size_t row = start; row < end; ++row) {
    PagedViewItem item;
    // Numbered across the whole table, because recordTextOfItem turns this text back into a row.
    item.text = std::to_string(row + 1);
    item.values.reserve(df_.columnCount());
    for (std::size_t c = 0; c < df_.columnCount(); ++c)
      item.values.push_back(table::shownText(df_.column(c), row, wholeNumbers_[c]));
    items.push_back(std::move(item));
  }
  return items;
}

std::string PagedView::pageLabel() const {
  return "第 " + std::to_string(currentPage_) + " 页 / 共 " + std::to_string(totalPages_) + " 页";
}

std::string PagedView::statusLabel() const {
  return "总行数: " + std::to_string(df_.rowCount()) + " | 总页数: " + std::to_string(totalPages_);
}

PagedView::Buttons PagedView::buttons() const {
  Buttons states;
  states.first = states.previous = currentPage_ != 1;
  states.next = states.last = currentPage_ != totalPages_;
  return states;
}

bool PagedView::goToFirstPage() {
  currentPage_ = 1;
  return true;
}

bool PagedView::goToPreviousPage() {
  if (currentPage_ <= 1) return false;
  --currentPage_;
  return true;
}

bool PagedView::goToNextPage() {
  if (currentPage_ >= totalPages_) return false;
  ++currentPage_;
  return true;
}

bool PagedView::goToLastPage() {
  // With 0 pages the maximum keeps page 1, which page() needs for its start.
  currentPage_ = std::max<std::size_t>(totalPages_, 1);
  return true;
}

std::optional<PagedViewWarning> PagedView::goToSpecificPage(std::string_view entry) {
  const std::optional<long long> number = readPageNumber(entry);
  if (!number) return PagedViewWarning{"警告", "请输入有效的页码"};
  // The lower bound is tested on the signed number; 0 would pass the second comparison.
  if (*number < 1 || static_cast<unsigned long long>(*number) > totalPages_)
    return PagedViewWarning{"警告", "请输入1到" + std::to_string(totalPages_) + "之间的页码"};
  currentPage_ = static_cast<std::size_t>(*number);
  return std::nullopt;
}

std::optional<std::string> PagedView::recordTextOfItem(std::string_view itemText) const {
  const std::optional<long long> number = readPageNumber(itemText);
  if (!number || *number < 1 || static_cast<unsigned long long>(*number) > df_.rowCount()) return std::nullopt;
  const std::size_t row = static_cast<std::size_t>(*number - 1);
  std::string out;
  for (std::size_t c = 0; c < df_.columnCount(); ++c) {
    if (c > 0) out += '\n';
    out += df_.name(c);
    out += ": ";
    out += df_.text(row, c);
  }
  return out;
}

std::optional<long long> readPageNumber(std::string_view entry) {
  const std::string_view text = text::strip(entry);
  std::size_t offset = 0;
  bool negative = false;
  if (offset < text.size() && (text[offset] == '+' || text[offset] == '-')) {
    negative = text[offset] == '-';
    ++offset;
  }
  // Leaves room for one more step: kMax * 10 + 9 still fits in a long long, so a long run of
  // digits stays at kMax without overflow.
  constexpr long long kMax = std::numeric_limits<long long>::max() / 10 - 10;
  long long value = 0;
  std::size_t digits = 0;
  while (offset < text.size()) {
    const std::uint32_t codePoint = text::decodeUtf8(text, offset);
    int digit;
    if (codePoint >= '0' && codePoint <= '9')
      digit = static_cast<int>(codePoint - '0');
    else if (codePoint >= 0xFF10 && codePoint <= 0xFF19)
      digit = static_cast<int>(codePoint - 0xFF10);
    else
      return std::nullopt;
    value = std::min(kMax, value * 10 + digit);
    ++digits;
  }
  // Blank input or a lone sign is no number.
  if (digits == 0) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace veltora::workbench
