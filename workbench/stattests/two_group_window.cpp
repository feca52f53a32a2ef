/*
 * Builds two tool windows and connects their buttons to the table functions that do the computing.
 * Each opener prints its help, checks the column count, moves the table into a shared dialog
 * object, lays out widgets and hands back that object. On a click the callback reads the widgets'
 * current texts, runs the test on the dialog's own table and passes the outcome to the host.
 * Callbacks hold the dialog weakly, while the window's destroy hook holds it strongly, so the
 * window decides how long the dialog lives.
 */
#include "workbench/stattests/two_group_window.h"

#include "core/platform/error.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "workbench/host/tool_windows.h"
#include "workbench/stattests/two_group.h"

namespace veltora::workbench {

using table::Cell;
using table::Table;
using ui::Obj;

namespace {

ui::Widget label(const ui::Widget& parent, const std::string& text) {
  return ui::createWidget("ttk::label", parent, {{"-text", text}});
}

void place(const ui::Widget& widget, int row, int column, int columnspan = 1) {
  widget.grid({{"-row", row}, {"-column", column}, {"-columnspan", columnspan}, {"-padx", 5}, {"-pady", 5}});
}

}  // namespace

std::shared_ptr<ChiSquareDialog> TOOLS_drug_reaction_CH2_create_gui(Host& host, WorkbenchState& state, Table df) {
  std::ostream& console = toolConsole(state.console);
  console << chiSquareHelpText() << std::flush;
  // The check comes before any window exists and before the table is moved, so a refusal leaves
  // nothing to tear down. The second dropdown's preset, index 1, depends on it.
  if (df.columnCount() < 2) throw Error(kChiSquareTooFewColumns);
  auto d = std::make_shared<ChiSquareDialog>();
  d->df = std::move(df);
  d->window = openToolWindow(host.interp(), state.my_font_ch, "卡方检验和Fisher精确检验", 300, 220);
  // Refers to the names of the dialog's table, so it must be taken after the move; the parameter
  // no longer holds the table by then.
  const std::vector<std::string>& columns = d->df.names();
  const auto dropdown = [&](int row, const std::string& text, std::size_t preset) {
    place(label(d->window, text), row, 0);
    ui::Combobox box = ui::Combobox::create(d->window, columns, {{"-state", "readonly"}});
    box.set(columns.at(preset));
    place(box, row, 1);
    return box;
  };
  d->reaction_dropdown = dropdown(0, "事件列:", 0);
  d->a_drug_dropdown = dropdown(1, "对象A阳性频次:", 1);
  d->b_drug_dropdown = dropdown(2, "对象B阳性频次:", 0);
  place(label(d->window, "对象A基数:"), 3, 0);
  d->a_users_entry = ui::Entry::create(d->window);
  place(d->a_users_entry, 3, 1);
  place(label(d->window, "对象B基数:"), 4, 0);
  d->b_users_entry = ui::Entry::create(d->window);
  place(d->b_users_entry, 4, 1);
  d->calculate_button = ui::createWidget("ttk::button", d->window, {{"-text", "统计"}});
  // Placed without the helper because the button needs twice the vertical padding, 10 instead of
  // 5.
  d->calculate_button.grid({{"-row", 5}, {"-column", 0}, {"-columnspan", 2}, {"-padx", 5}, {"-pady", 10}});
  // A strong pointer in the button's command would make the dialog, which holds the button, keep
  // itself alive. The host and console are captured as plain pointers and must outlive the window.
  std::weak_ptr<ChiSquareDialog> weak = d;
  Host* hostPtr = &host;
  std::ostream* consolePtr = &console;
  d->calculate_button.setCommand([weak, hostPtr, consolePtr] {
    auto dialog = weak.lock();
    if (!dialog) return;
    try {
      // Both base counts go in as text cells whatever was typed: 1200 arrives as the text "1200",
      // which can still be read as a whole number.
      const Table result = TOOLS_drug_reaction_CH2(dialog->df, dialog->a_drug_dropdown.get(), dialog->b_drug_dropdown.get(),
                                                   Cell::text(dialog->a_users_entry.get()),
                                                   Cell::text(dialog->b_users_entry.get()),
                                                   dialog->reaction_dropdown.get());
      hostPtr->PROGRAM_display_df_in_treeview(result, kPlainMode);
    } catch (const std::exception& failure) {
      reportCommandFailure(*consolePtr, "卡方检验", failure);
    }
  });
  d->window.fitContent(300, 220);
  // This capture keeps the dialog alive once the caller drops the returned pointer; without it the
  // button's lock would fail and clicks would do nothing. Emptying the table frees its data even
  // if someone still holds the dialog.
  host.interp().whenDestroyed(d->window.path(), [d] { d->df = Table(); });
  return d;
}

std::shared_ptr<RankSumDialog> TOOLS_rank_sum_test(Host& host, WorkbenchState& state, Table df) {
  std::ostream& console = toolConsole(state.console);
  console << rankSumHelpText() << std::flush;
  if (df.columnCount() < 3) {
    // Unlike the chi-square opener, this one reports the refusal itself and does not throw, so
    // callers must expect a null result.
    console << kRankSumTooFewColumns << '\n' << std::flush;
    ui::dialogs().error("错误", "秩和检验: " + kRankSumTooFewColumns);
    return nullptr;
  }
  auto d = std::make_shared<RankSumDialog>();
  d->df = std::move(df);
  d->window = openToolWindow(host.interp(), state.my_font_ch, "秩和检验工具", 710, 200);
  const std::vector<std::string>& columns = d->df.names();
  place(label(d->window, "请选择比较对象所处的列(如：通用名称)"), 0, 0);
  d->column_dropdown = ui::Combobox::create(d->window, columns);
  d->column_dropdown.set(columns.front());
  place(d->column_dropdown, 0, 1);
  place(label(d->window, "请选择第一个比较对象:"), 1, 0);
  d->element1_dropdown = ui::Combobox::create(d->window, {});
  place(d->element1_dropdown, 1, 1);
  place(label(d->window, "请选择第二个比较对象:"), 1, 2);
  d->element2_dropdown = ui::Combobox::create(d->window, {});
  place(d->element2_dropdown, 1, 3);
  place(label(d->window, "请选择比较目标列(如：年龄段)"), 2, 0);
  d->target_dropdown = ui::Combobox::create(d->window, columns);
  d->target_dropdown.set(columns.front());
  place(d->target_dropdown, 2, 1);
  place(label(d->window, "请选择比较目标的数值列（如：计数）:"), 3, 0);
  d->value_dropdown = ui::Combobox::create(d->window, columns);
  d->value_dropdown.set(columns.front());
  place(d->value_dropdown, 3, 1);
  d->print_button = ui::createWidget("ttk::button", d->window, {{"-text", "确定"}});
  place(d->print_button, 4, 3);

  std::weak_ptr<RankSumDialog> weak = d;
  Host* hostPtr = &host;
  std::ostream* consolePtr = &console;
  // Captures by value because the callback runs long after this function has returned.
  const auto update_elements = [weak, consolePtr] {
    auto dialog = weak.lock();
    if (!dialog) return;
    try {
      // The choices are computed before either list is touched, so a failure leaves both lists as
      // they were.
      const std::vector<std::string> values = objectChoices(dialog->df, dialog->column_dropdown.get());
      dialog->element1_dropdown.setValues(values);
      dialog->element2_dropdown.setValues(values);
    } catch (const std::exception& failure) {
      reportCommandFailure(*consolePtr, "比较对象列表", failure);
    }
  };
  d->column_dropdown.bind("<<ComboboxSelected>>", update_elements);
  // Fills the two object lists for the preset first column, since the selection event fires only
  // when the user picks an entry.
  update_elements();
  d->print_button.setCommand([weak, hostPtr, consolePtr] {
    auto dialog = weak.lock();
    if (!dialog) return;
    try {
      // These boxes are not read-only, so a typed name may match no column; the resulting Error is
      // caught below.
      const RankSumChoice choice{dialog->column_dropdown.get(), dialog->element1_dropdown.get(),
                                 dialog->element2_dropdown.get(), dialog->target_dropdown.get(),
                                 dialog->value_dropdown.get()};
      const std::optional<std::string> report = rankSumReport(dialog->df, choice);
      // An empty report means the group and target columns are the same; it is an expected answer
      // and so is handled apart from exceptions.
      if (!report) {
        *consolePtr << kSameColumnMessage << '\n' << std::flush;
        ui::dialogs().error("错误", "秩和检验: " + kSameColumnMessage);
        return;
      }
      hostPtr->showRecord(Cell::text(*report));
    } catch (const std::exception& failure) {
      reportCommandFailure(*consolePtr, "秩和检验", failure);
    }
  });
  d->window.fitContent(710, 200);
  host.interp().whenDestroyed(d->window.path(), [d] { d->df = Table(); });
  return d;
}

}  // namespace veltora::workbench
