// The data-encoding window "数据编码工具": a column, an encoding option and its rules, the preview of
// the working table, and the operation trace with saving, loading and replay.
//
// The window works on its own table (the caller hands a copy) and hands it to `onClosed` once the
// window has been closed; no nested event loop runs meanwhile. Every failure of a command shows the
// error box "错误" (besides the console line where there is one); the window stays open. GUI
// thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/host/host.h"
#include "workbench/rws/encoding.h"

namespace veltora::workbench::rws {

struct DataEncodingWindow {
  Host* host = nullptr;
  table::Table df;                         // the working table
  std::vector<TraceEntry> operation_trace;  // oldest first
  std::function<void(const table::Table&)> onClosed;

  ui::Toplevel top;
  ui::Combobox column_combobox;
  std::shared_ptr<ui::Variable> encoding_option_var, scaling_method_var;
  std::vector<ui::Widget> option_buttons, scaling_buttons;
  ui::Widget encoding_options_frame, scaling_method_frame, apply_button, save_button, load_button, replay_button;
  ui::ScrolledText encoding_text, display_text, operation_trace_text;

  std::string option() const;
  std::string scalingMethod() const;
  bool scalingMethodsShown() const;

  void on_column_select();
  void on_scaling_toggle();
  void update_encoding_rules();
  void apply_encoding(bool skip_trace = false);
  void save_operation_trace();
  void load_operation_trace();
  void replay_operation_trace();
  void on_close();
};

// Opens the window on `df` (the window's own table from then on). `onClosed` receives the working
// table when the user closes the window.
std::shared_ptr<DataEncodingWindow> RWS_data_encoding_gui(Host& host, const table::Table& df,
                                                          std::function<void(const table::Table&)> onClosed);

}  // namespace veltora::workbench::rws
