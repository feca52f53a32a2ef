// Combining tables of the table store: row concatenation by column position and the key-column merge
// step shared by the store's column merge ("追列合并") and the append-merge with a workbook ("追加合并").
//
// Nothing here changes its input tables; every result is a new table. No Tk: the windows ask the
// questions and show the boxes, these functions decide. Errors are veltora::Error with the
// user-facing text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench {

// The tables one after the other by rows, under the first table's column names (columns matched by
// position); every row keeps its row label. Throws Error "输入必须是一个包含至少一个DataFrame的非空列表。"
// for no table and "所有DataFrame必须具有相同数量的列。" when a column count differs from the first.
table::Table concat_dfs_with_same_number_of_columns(const std::vector<table::Table>& dfs);

// Who runs the merge step: the store window's column merge or the append-merge of a tab.
enum class MergeProfile { Store, Tab };

struct KeyMergeRequest {
  table::Table df1;  // main table: every row reaches the result
  table::Table df2;  // append table
  std::string left_on;
  std::string right_on;
  // Columns to keep, in order; absent: all columns in table order.
  std::optional<std::vector<std::string>> main_selected_columns;
  std::optional<std::vector<std::string>> append_selected_columns;
  MergeProfile profile = MergeProfile::Store;
};

// The checked and prepared merge: either a refusal to show, or the working tables and the shared
// column names S the window asks about before joining.
struct KeyMergePlan {
  struct Refusal {
    bool isError = true;  // error box "错误", else warning box "警告"
    std::string title;
    std::string text;
  };
  std::optional<Refusal> refusal;
  table::Table main;    // working main table, key column as text
  table::Table append;  // working append table, key column as text
  std::string left_on;
  std::string right_on;
  std::vector<std::string> shared;  // S, in the main table's column order

  // The question "重复列警告" to ask when S is not empty.
  std::string confirmationText() const;
};

// Steps 1 and 3 to 7 of the merge: key checks, kept columns, key text, common values and S. In the
// store profile the caller has looked the tables up already.
KeyMergePlan merge_on_key_columns_plan(const KeyMergeRequest& request);

// The left join of a plan without refusal (step 8): main rows in order, each followed by its
// matches in append order or once with empty append columns; keys compared as text, a missing key
// matches nothing; other shared names get "_x" and "_y"; rows numbered afresh.
table::Table merge_on_key_columns_join(const KeyMergePlan& plan);

// Append-merge: the append table reduced to the first row of each value of `key` (values as read,
// all missing cells one value); the row labels are kept.
table::Table firstRowPerKey(const table::Table& df2, const std::string& key);

// The usage texts the store window and the append-merge window write to the console.
std::string storeWindowUsage();
std::string appendMergeUsage();

}  // namespace veltora::workbench
