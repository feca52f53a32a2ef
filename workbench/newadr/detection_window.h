// The dialog "不良反应检测（集合法）" and the label check command "导入说明书".
//
// The dialog's state is one record shared by its window, its buttons and every run started from it;
// a run may outlive the window. Each "确定" takes a copy of the dialog's table on the GUI thread and
// runs the detection on a background thread (PROGRAM_thread_it); the worker posts every update to a
// message queue that the GUI thread drains, and an update meant for a closed window is dropped
// while the result tab, the page text or the error box still shows. Both buttons come back when a
// run ends and the window closes `closeDelayMs` later (2000 by default; tests set it short).
//
// GUI thread only, except the worker, which touches no widget.
#pragma once

#include <memory>
#include <string>

#include "core/table/table.h"
#include "core/ui/messages.h"
#include "core/ui/widgets.h"
#include "workbench/host/host.h"

namespace veltora::workbench::newadr {

struct DetectionDialog : std::enable_shared_from_this<DetectionDialog> {
  table::Table df;  // the table the dialog was opened with, "国药准字" removed
  Host* host = nullptr;
  int closeDelayMs = 2000;

  ui::Toplevel root;
  ui::Combobox column_menu;  // "证号", "品种", "页面"
  ui::Entry number_entry;    // the sensitivity, "1" at first
  ui::Progressbar progress;
  ui::Widget status_label;
  ui::Widget ok_button;
  ui::Widget cancel_button;

  std::shared_ptr<ui::MessageQueue> queue = std::make_shared<ui::MessageQueue>();
  int activeRuns = 0;
  bool pumping = false;

  // "确定": refuses a sensitivity that is no whole number of at least 1 ("输入错误"), else starts a run.
  void on_ok_click();
  // "取消": closes the window.
  void on_cancel();

 private:
  void pump();
  void post(std::function<void()> action);
};

// Opens the dialog on `df` (the copy the toolbar and the menu hand over). Throws, before any window
// exists, when the table has no column -注册证备案证.
std::shared_ptr<DetectionDialog> PSUR_get_new_GUI(Host& host, table::Table df, int closeDelayMs = 2000);

// "导入说明书": asks for a Word document ("选择Word文档"); on a choice marks the reactions the label
// does not mention in 疑似新的ADR of `df` itself and opens it as a "psur" tab. A cancelled choice
// changes nothing. A failure throws with `df` unchanged.
void PSUR_check_adr_in_word(Host& host, table::Table& df);

}  // namespace veltora::workbench::newadr
