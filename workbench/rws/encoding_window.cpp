/*
 * Builds the data-encoding window and carries out its commands on a working table of its own.
 * Pressing the apply button gathers the widget values into a request, lets the engine compute a
 * new table, and then refreshes the preview and extends the trace. The trace lives twice, as
 * entries and as text in a box; save and replay read the entries, never the box. Loading replaces
 * the trace without touching the table, which changes only on apply or replay. Closing hands the
 * table to the callback.
 */
#include "workbench/rws/encoding_window.h"

#include <filesystem>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/ui/dialogs.h"
#include "workbench/host/tool_windows.h"

namespace veltora::workbench::rws {

using table::Table;
using ui::Obj;
using ui::Widget;

namespace {

const std::vector<ui::FileType> kTraceFileTypes{{"JSON文件", {"*.json"}}, {"所有文件", {"*.*"}}};

Widget labelFrame(const Widget& parent, const std::string& text) {
  return ui::createWidget("ttk::labelframe", parent, {{"-text", text}});
}

}  // namespace

// The host is kept as a plain pointer, so it must outlive the window. The table is copied, so the
// caller's table stays as it was until the callback delivers the result.
std::shared_ptr<DataEncodingWindow> RWS_data_encoding_gui(Host& host, const Table& df,
                                                          std::function<void(const Table&)> onClosed) {
  auto window = std::make_shared<DataEncodingWindow>();
  DataEncodingWindow& w = *window;
  w.host = &host;
  w.df = df;
  w.onClosed = std::move(onClosed);
  ui::Interp& interp = host.interp();
  w.top = openToolWindow(interp, host.state().my_font_ch, "数据编码工具", 1200, 800);
  std::weak_ptr<DataEncodingWindow> weak = window;
  // Wraps an action for a widget. The command holds only a weak reference, so widgets stored in
  // the window do not keep it alive in a circle; if the window is gone the command does nothing,
  // otherwise the lock keeps it alive until the action returns.
  const auto command = [weak](auto action) {
    return [weak, action] {
      if (auto self = weak.lock()) action(*self);
    };
  };

  Widget left = ui::createWidget("ttk::frame", w.top);
  left.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 10}});
  Widget column_frame = labelFrame(left, "选择列");
  column_frame.pack({{"-fill", "x"}, {"-padx", 10}, {"-pady", 5}});
  ui::createWidget("ttk::label", column_frame, {{"-text", "选择需要编码的列:"}})
      .grid({{"-row", 0}, {"-column", 0}, {"-padx", 5}, {"-pady", 5}});
  // Nothing is selected at first. Applying then sends an empty column name, which the engine
  // answers with its "请选择需要编码的列！" error.
  w.column_combobox = ui::Combobox::create(column_frame, df.names(), {{"-state", "readonly"}});
  w.column_combobox.grid({{"-row", 0}, {"-column", 1}, {"-padx", 5}, {"-pady", 5}});
  w.column_combobox.bind("<<ComboboxSelected>>", command([](DataEncodingWindow& s) { s.on_column_select(); }));

  w.encoding_options_frame = labelFrame(left, "编码选项");
  w.encoding_options_frame.pack({{"-fill", "x"}, {"-padx", 10}, {"-pady", 5}});
  // Both variables must exist before the radio buttons below, which are tied to them by name. The
  // stored values are the engine's own option strings, so they go into a request without
  // translation.
  w.encoding_option_var = std::make_shared<ui::Variable>(interp, Obj(std::string(kCodeMapping)));
  w.scaling_method_var = std::make_shared<ui::Variable>(interp, Obj(std::string(kStandardScaling)));
  for (const auto& [label, value] : std::vector<std::pair<std::string, std::string_view>>{
           {"普通编码", kCodeMapping}, {"独热编码", kOneHot}, {"分段编码", kBinning}, {"缩放", kScaling}}) {
    Widget button = ui::createWidget("ttk::radiobutton", w.encoding_options_frame,
                                     {{"-text", label},
                                      {"-variable", w.encoding_option_var->name()},
                                      {"-value", std::string(value)}});
    // The toggle runs for all four options, not just scaling, because choosing another option has
    // to hide the scaling methods again.
    button.setCommand(command([](DataEncodingWindow& s) { s.on_scaling_toggle(); }));
    button.pack({{"-anchor", "w"}});
    w.option_buttons.push_back(button);
  }
  w.scaling_method_frame = ui::createWidget("ttk::frame", w.encoding_options_frame);
  w.scaling_method_frame.pack({{"-fill", "x"}, {"-padx", 10}, {"-pady", 5}});
  for (std::string_view method : {kStandardScaling, kMinMaxScaling}) {
    Widget button = ui::createWidget("ttk::radiobutton", w.scaling_method_frame,
                                     {{"-text", std::string(method)},
                                      {"-variable", w.scaling_method_var->name()},
                                      {"-value", std::string(method)}});
    button.pack({{"-anchor", "w"}});
    w.scaling_buttons.push_back(button);
  }
  // The initial option is code mapping, so the method choice starts hidden. Forgetting only unmaps
  // the frame; its buttons and the chosen method remain for when it is packed again.
  interp.call({"pack", "forget", w.scaling_method_frame.path()});

  Widget encoding_frame = labelFrame(left, "输入编码规则");
  encoding_frame.pack({{"-fill", "x"}, {"-padx", 10}, {"-pady", 5}});
  w.encoding_text = ui::ScrolledText::create(encoding_frame, {{"-height", 5}});
  w.encoding_text.frame.pack({{"-fill", "x"}, {"-padx", 5}, {"-pady", 5}});
  Widget display_frame = labelFrame(left, "数据预览（前10条）");
  display_frame.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 5}});
  w.display_text = ui::ScrolledText::create(display_frame, {{"-height", 10}});
  w.display_text.frame.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 5}, {"-pady", 5}});
  w.display_text.setContent(previewText(w.df));
  w.apply_button = ui::createWidget("ttk::button", left, {{"-text", "应用编码"}});
  w.apply_button.setCommand(command([](DataEncodingWindow& s) { s.apply_encoding(); }));
  w.apply_button.pack({{"-pady", 10}});

  Widget right = ui::createWidget("ttk::frame", w.top);
  right.pack({{"-side", "right"}, {"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 10}});
  Widget trace_frame = labelFrame(right, "操作轨迹（JSON格式）");
  trace_frame.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 5}});
  w.operation_trace_text = ui::ScrolledText::create(trace_frame, {{"-height", 20}});
  w.operation_trace_text.frame.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 5}, {"-pady", 5}});
  Widget buttons = ui::createWidget("ttk::frame", right);
  buttons.pack({{"-fill", "x"}, {"-padx", 10}, {"-pady", 5}});
  // Takes a pointer to a member without parameters and binds it through the weak wrapper. Buttons
  // are packed from the left, so the order of the calls below is their order on screen.
  const auto traceButton = [&](const std::string& label, void (DataEncodingWindow::*action)()) {
    Widget button = ui::createWidget("ttk::button", buttons, {{"-text", label}});
    button.setCommand(command([action](DataEncodingWindow& s) { (s.*action)(); }));
    button.pack({{"-side", "left"}, {"-padx", 5}, {"-pady", 5}});
    return button;
  };
  w.save_button = traceButton("保存操作轨迹", &DataEncodingWindow::save_operation_trace);
  w.load_button = traceButton("打开操作轨迹", &DataEncodingWindow::load_operation_trace);
  w.replay_button = traceButton("复现操作轨迹", &DataEncodingWindow::replay_operation_trace);

  // The close request holds the window; a local copy keeps it alive while the command that holds
  // it goes with the destroyed window.
  w.top.protocol("WM_DELETE_WINDOW", [window] {
    const std::shared_ptr<DataEncodingWindow> keep = window;
    keep->on_close();
  });
  w.top.fitContent(1200, 800);
  return window;
}

std::string DataEncodingWindow::option() const { return encoding_option_var->get().str(); }

std::string DataEncodingWindow::scalingMethod() const { return scaling_method_var->get().str(); }

bool DataEncodingWindow::scalingMethodsShown() const {
  // Tk reports "pack" while the frame is managed by the packer and an empty string after it was
  // forgotten, so the widget itself holds this state and no separate flag can drift from it.
  return top.interp().call({"winfo", "manager", scaling_method_frame.path()}).str() == "pack";
}

void DataEncodingWindow::on_column_select() { update_encoding_rules(); }

void DataEncodingWindow::on_scaling_toggle() {
  const bool show = option() == kScaling;
  // Packs with the same options as at construction, so the frame returns with the same spacing.
  // The check skips the call when it is already shown.
  if (show && !scalingMethodsShown()) scaling_method_frame.pack({{"-fill", "x"}, {"-padx", 10}, {"-pady", 5}});
  if (!show && scalingMethodsShown()) top.interp().call({"pack", "forget", scaling_method_frame.path()});
}

void DataEncodingWindow::update_encoding_rules() {
  try {
    // The template is computed before the box is written, so on failure the box keeps its text and
    // the message goes to the console. On success any hand-edited rules are replaced.
    encoding_text.setContent(ruleTemplate(df, column_combobox.get(), option(), scalingMethod()));
  } catch (const Error& error) {
    host->console() << platform::describeFailure(error) << "\n";
  }
}

void DataEncodingWindow::apply_encoding(bool skip_trace) {
  // The request is read once, before any box opens, so the trace records exactly the values that
  // were applied.
  const EncodingRequest request{column_combobox.get(), option(), encoding_text.content(), scalingMethod()};
  try {
    EncodingResult result = applyEncoding(df, request);
    // Reached only when the encoding succeeded; an Error leaves the table, the preview and the
    // trace unchanged.
    df = std::move(result.table);
    if (result.warning) {
      ui::dialogs().info("警告", *result.warning);
    } else {
      host->console() << result.consoleLine << "\n";
    }
    display_text.setContent(previewText(df));
    // A one-hot result with a warning is recorded too, since it counts as applied.
    if (!skip_trace) {
      TraceEntry entry = traceEntry(request);
      // Same form as the text written after loading: the entry's JSON and one line break. The
      // entry is rendered before it is moved into the list.
      operation_trace_text.append(entryText(entry) + "\n");
      operation_trace.push_back(std::move(entry));
    }
  } catch (const Error& error) {
    ui::dialogs().error("错误", platform::describeFailure(error));
  }
}

void DataEncodingWindow::save_operation_trace() {
  if (operation_trace.empty()) {
    ui::dialogs().error("错误", "操作轨迹为空！");
    return;
  }
  ui::FileDialogOptions options;
  options.title = "保存操作轨迹";
  options.defaultExtension = ".json";
  options.fileTypes = kTraceFileTypes;
  options.parent = top.path();
  const std::string chosen = ui::dialogs().saveFile(options);
  // An empty path means the dialog was cancelled.
  if (chosen.empty()) return;
  std::filesystem::path file(chosen);
  // Adds the extension only when there is none: "steps" becomes "steps.json", while "steps.txt"
  // stays.
  if (!file.has_extension()) file += ".json";
  try {
    platform::writeFileAtomically(file, traceFileText(operation_trace));
  } catch (const std::exception& error) {
    reportCommandFailure(host->console(), "保存操作轨迹失败", error);
    return;
  }
  ui::dialogs().info("成功", "操作轨迹已保存！");
}

void DataEncodingWindow::load_operation_trace() {
  ui::FileDialogOptions options;
  options.title = "打开操作轨迹";
  options.fileTypes = kTraceFileTypes;
  options.parent = top.path();
  const std::string chosen = ui::dialogs().openFile(options);
  if (chosen.empty()) return;
  std::vector<TraceEntry> loaded;
  try {
    // Parsed into a local list first, so an unreadable or invalid file leaves the current trace
    // and its box intact.
    loaded = parseTraceFile(platform::readFile(chosen), chosen);
  } catch (const std::exception& error) {
    reportCommandFailure(host->console(), "打开操作轨迹失败", error);
    return;
  }
  operation_trace = std::move(loaded);
  operation_trace_text.setContent(traceBoxText(operation_trace));
  ui::dialogs().info("成功", "操作轨迹已加载！");
}

void DataEncodingWindow::replay_operation_trace() {
  if (operation_trace.empty()) {
    ui::dialogs().error("错误", "操作轨迹为空！");
    return;
  }
  // The replay changes this local copy when it meets a scaling entry, and the show hook copies it
  // into the window's variable. The hooks refer to it by reference, so they must not outlive this
  // call.
  std::string method = scalingMethod();
  ReplayHooks hooks;
  hooks.show = [this, &method](const EncodingRequest& request) {
    column_combobox.set(request.column);
    encoding_option_var->set(Obj(request.option));
    scaling_method_var->set(Obj(method));
    encoding_text.setContent(request.rules);
  };
  hooks.message = [this](const std::string& title, const std::string& text) {
    if (title == "错误") ui::dialogs().error(title, text);
    else ui::dialogs().info(title, text);
    // The replay works directly on the window's table, so the preview is refreshed after each box
    // to show the state reached so far.
    display_text.setContent(previewText(df));
  };
  // The trace is copied: a box shown during the replay cannot change what is replayed.
  const std::vector<TraceEntry> trace = operation_trace;
  try {
    replayTrace(df, trace, method, host->console(), hooks);
  } catch (const Error& error) {
    reportCommandFailure(host->console(), "复现操作轨迹失败", error);
  }
  // Also runs after a stopped replay, because the entries before the failing one stay applied.
  display_text.setContent(previewText(df));
}

void DataEncodingWindow::on_close() {
  const Table result = df;
  // The callback is taken out of the window first, so it runs at most once even if closing is
  // requested again. The table is copied beforehand, and the callback is called only after the
  // window is destroyed.
  auto done = std::move(onClosed);
  onClosed = nullptr;
  if (top.exists()) top.destroy();
  if (done) done(result);
}

}  // namespace veltora::workbench::rws
