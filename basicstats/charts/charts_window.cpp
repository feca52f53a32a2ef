/*
 * Opens chart windows and connects them to the menus, buttons and hooks of the surrounding tool.
 * installCharts registers the handlers; openChartFor lets DRAW_pre choose the chart and passes the
 * result to one of three openers. Each opener builds the shared frame, adds a plot area, stores
 * its table in the window, draws, and then adds buttons that open further windows from that stored
 * table. The interpreter, state and tools are captured by reference throughout, so they must
 * outlive the windows and handlers.
 */
#include "basicstats/charts/charts_window.h"

#include <iostream>

#include "basicstats/statistics/countall.h"
#include "basicstats/toolbox/saving.h"
#include "basicstats/toolbox/toolbox_window.h"
#include "basicstats/viewer/context_menus.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/ui/dialogs.h"
#include "core/ui/save_report.h"

namespace veltora::basicstats {

using table::Table;

namespace {

// Holds weak pointers so that the list itself does not keep a window alive; entries that have
// expired stay in it and are skipped by openChartWindows.
std::vector<std::weak_ptr<ChartWindow>>& chartWindows() {
  static std::vector<std::weak_ptr<ChartWindow>> windows;
  return windows;
}

// The frame every chart window shares: a top-level window under the tool's main window, the button
// row, the 12 × 6 inch figure on its canvas and the toolbar; the chart font asks for SimHei first.
std::shared_ptr<ChartWindow> chartFrame(ui::Interp& interp, const std::string& title) {
  auto window = std::make_shared<ChartWindow>();
  window->win = ui::Toplevel::create(ui::mainWindow(interp));
  window->win.title(title);
  window->buttonRow = ui::createWidget("ttk::frame", window->win, {{"-height", 20}});
  window->buttonRow.pack({{"-side", "top"}});
  chart::setFontFamilies({"SimHei"});
  // 12 × 6 inches at 100 dots per inch make the 1200 × 600 pixels requested for the canvas below;
  // change both together.
  window->figure = std::make_unique<chart::Figure>(12, 6, 100);
  // The canvas is built on a reference to the figure, so the figure has to exist first and outlive
  // it.
  window->canvas = std::make_unique<chart::ChartCanvas>(window->win, *window->figure);
  window->canvas->widget().configure({{"-width", 1200}, {"-height", 600}});
  ui::Widget toolbar = window->canvas->createToolbar(window->win);
  toolbar.pack({{"-side", "bottom"}, {"-fill", "x"}});
  window->canvas->widget().pack({{"-side", "top"}, {"-expand", 1}});
  chartWindows().push_back(window);
  // The hook owns a shared pointer, so the window object stays alive while its widget exists even
  // if the caller drops the returned one. The raw pointers in the button commands depend on this.
  interp.whenDestroyed(window->win.path(), [window] {
    // The canvas goes first because it refers to the figure.
    window->canvas.reset();
    window->figure.reset();
  });
  return window;
}

ui::Widget addButton(ChartWindow& window, const std::string& text, const std::string& side, bool green,
                     std::function<void()> command, ui::Options extra = {}) {
  ui::Options options = {{"-text", text}, {"-relief", "groove"}};
  if (green) options.emplace_back("-activebackground", "green");
  for (auto& option : extra) options.push_back(std::move(option));
  ui::Widget button = ui::createWidget("button", window.buttonRow, options);
  button.setCommand(std::move(command));
  button.pack({{"-side", side}});
  // Text and widget are appended together, so the same index in both lists means the same button.
  window.buttons.push_back(text);
  window.buttonWidgets.push_back(button);
  return button;
}

// Runs a command of a chart window: a failure gets the console line and the error box, the
// windows stay.
void guarded(BrenvoState& state, const std::string& label, const std::function<void()>& command) {
  // Keeps a failed redraw from escaping into the event loop; only exceptions derived from
  // std::exception are caught.
  try {
    command();
  } catch (const std::exception& failure) {
    reportFailure(state, label, platform::describeFailure(failure));
  }
}

void saveTable(BrenvoState& state, const Table& data) {
  ui::FileDialogOptions options;
  options.title = "保存文件";
  options.defaultExtension = ".xlsx";
  options.fileTypes = {{"Excel 工作簿", {"*.xlsx"}}, {"Excel 97-2003 工作簿", {"*.xls"}}};
  const std::string file = ui::dialogs().saveFile(options);
  // An empty name means the dialog was cancelled: nothing is written and no message appears.
  if (file.empty()) return;
  io::WriteReport report;
  // The failure is caught here because the save buttons call this function directly, without
  // guarded. The return keeps the success message from following the error.
  try {
    report = TOOLS_save_dict(data, file);
  } catch (const std::exception& failure) {
    reportFailure(state, "保存原始数据", platform::describeFailure(failure));
    return;
  }
  ui::reportSaved(report, "提示", "文件写入成功。", state.console);
}

// Each row becomes "first:second" followed by a blank line. A table with fewer than two columns
// leaves the absent side empty.
std::string firstTwoColumnsText(const Table& data) {
  std::string text;
  for (size_t row = 0; row < data.rowCount(); ++row) {
    text += data.columnCount() > 0 ? data.text(row, 0) : "";
    text += ":";
    text += data.columnCount() > 1 ? data.text(row, 1) : "";
    text += "\n\n";
  }
  return text;
}

// Uses one registered tool as the sign that the toolbox is present; the save and view buttons are
// added only then.
bool toolboxThere(const BrenvoTools& tools) { return tools.registry.has("brenvo.viewer.导出"); }

}  // namespace

std::shared_ptr<ChartWindow> DRAW_make_one(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools, const Table& data,
                                           const std::string& title, const std::string& bar_x, const std::string& bar_y,
                                           const std::string& methon, const std::string& dictionaryText, bool isText) {
  auto window = chartFrame(interp, title);
  window->figure->addSubplot();
  // Stores the prepared table, not the input, so saving, viewing and reopening work on the rows as
  // charted, in their sorted order.
  window->data = prepareOneChart(data, dictionaryText, isText, title, bar_x, bar_y, methon);
  drawOneChart(*window->figure, window->data, title, bar_x, bar_y, methon);
  window->canvas->draw();
  // A plain pointer, so the commands do not own the window they sit in. The buttons are inside
  // that window, whose destroy hook holds the owning pointer.
  ChartWindow* raw = window.get();
  // Makes one command per chart kind, with its own copies of the names. The command opens a new
  // window from the stored table and leaves this one standing; that table is prepared once more
  // for the new kind.
  const auto reopen = [&interp, &state, &tools, raw, title, bar_x, bar_y](const std::string& kind) {
    return [&interp, &state, &tools, raw, title, bar_x, bar_y, kind] {
      guarded(state, kind, [&] { DRAW_make_one(interp, state, tools, raw->data, title, bar_x, bar_y, kind); });
    };
  };
  for (const char* kind : {"饼图", "柱状图", "折线图", "托帕斯图"}) addButton(*window, kind, "left", false, reopen(kind));
  if (toolboxThere(tools)) {
    // Packed to the right before the view button, so it takes the outermost place.
    addButton(*window, "保存原始数据", "right", true, [&state, raw] { saveTable(state, raw->data); });
    addButton(*window, "查看原始数据", "right", false,
              [&interp, raw] { TOOLS_view_dict(interp, firstTwoColumnsText(raw->data)); });
  }
  return window;
}

std::shared_ptr<ChartWindow> DRAW_make_mutibar(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools,
                                               const Table& data, const std::string& y, const std::string& y1,
                                               const std::string& index, const std::string& yL, const std::string& y1L,
                                               const std::string& title) {
  auto window = chartFrame(interp, title);
  window->figure->addSubplot();
  // Kept for the save button, which may be pressed long after the caller's table is gone.
  window->data = data;
  drawMutibar(*window->figure, data, y, y1, index, yL, y1L, title);
  window->canvas->draw();
  ChartWindow* raw = window.get();
  if (toolboxThere(tools)) addButton(*window, "保存原始数据", "right", true, [&state, raw] { saveTable(state, raw->data); });
  return window;
}

std::shared_ptr<ChartWindow> DRAW_make_risk_plot(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools,
                                                 const Table& data, const std::string& bar_x,
                                                 const std::vector<std::string>& bar_y, const std::string& title,
                                                 int methon, const std::string& lineSet) {
  auto window = chartFrame(interp, title);
  window->figure->addSubplot();
  window->data = data;
  window->texts = drawRiskPlot(*window->figure, data, bar_x, bar_y, methon, lineSet);
  // Packed after the canvas on the same side, so the statistics appear below the chart. With
  // several series there are no texts and no labels.
  for (const std::string& line : window->texts)
    ui::createWidget("ttk::label", window->win, {{"-text", line}}).pack({{"-side", "top"}});
  window->canvas->draw();
  // Read-only, so the text can only be one of the series names, which chosenSeries compares
  // exactly.
  window->chooser = ui::Combobox::create(window->buttonRow, bar_y, {{"-width", 15}, {"-state", "readonly"}});
  // An empty list has no first entry to select.
  if (!bar_y.empty()) window->chooser.current(0);
  window->chooser.pack({{"-side", "left"}});
  ChartWindow* raw = window.get();
  // Builds the command of one button. The chooser is read when the button is pressed, not when the
  // window opens, so the current selection counts.
  const auto open = [&interp, &state, &tools, raw, bar_x, bar_y, title, methon](std::string set, bool all,
                                                                                 std::string label) {
    return [&interp, &state, &tools, raw, bar_x, bar_y, title, methon, set, all, label] {
      guarded(state, label, [&] {
        // `all` redraws every series with `methon` 0, which drops the peak labels. The other
        // branch keeps `methon` and passes the chosen name alone, which brings out the control
        // lines; the new window's chooser then offers just that name.
        if (all)
          DRAW_make_risk_plot(interp, state, tools, raw->data, bar_x, bar_y, title, 0);
        else
          DRAW_make_risk_plot(interp, state, tools, raw->data, bar_x, chosenSeries(bar_y, raw->chooser.get()), title,
                              methon, set);
      });
    };
  };
  const ui::Options look = {{"-background", "white"}, {"-font", ui::Obj::list({ui::Obj("微软雅黑"), ui::Obj(10)})}};
  addButton(*window, "控制图（单项-UCL(μ+3σ)）", "left", true, open(kLineSetUcl, false, "控制图（单项-UCL(μ+3σ)）"), look);
  addButton(*window, "控制图（单项-UCL(标准差法)）", "left", true, open(kLineSetStd, false, "控制图（单项-UCL(标准差法)）"), look);
  addButton(*window, "控制图（单项-分位数）", "left", true, open(kLineSetQuantile, false, "控制图（单项-分位数）"), look);
  addButton(*window, "去除标记", "left", true, open(kLineSetUcl, true, "去除标记"), look);
  return window;
}

std::vector<std::shared_ptr<ChartWindow>> openChartWindows() {
  std::vector<std::shared_ptr<ChartWindow>> open;
  // Both tests are needed: a caller's shared pointer can keep the object alive after its widget is
  // destroyed, and by then figure and canvas have been reset.
  for (const auto& weak : chartWindows())
    if (auto window = weak.lock(); window && window->win.exists()) open.push_back(window);
  return open;
}

std::shared_ptr<ChartWindow> openChartFor(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools, const Table& data) {
  // `call` owns the table and names the openers receive. They copy the table into the window, so
  // `call` may end with this function. An Error from the dispatch passes to the caller; a table
  // without a chart gives nullptr.
  const ChartCall call = DRAW_pre(data);
  if (const auto* one = std::get_if<OneChartCall>(&call))
    return DRAW_make_one(interp, state, tools, one->data, one->title, one->bar_x, one->bar_y, one->methon);
  if (const auto* bars = std::get_if<MutibarCall>(&call))
    return DRAW_make_mutibar(interp, state, tools, bars->data, bars->y, bars->y1, bars->index, bars->yL, bars->y1L,
                             bars->title);
  if (const auto* risk = std::get_if<RiskPlotCall>(&call))
    return DRAW_make_risk_plot(interp, state, tools, risk->data, risk->bar_x, risk->bar_y, risk->title, risk->methon);
  return nullptr;
}

void installCharts(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools) {
  // Copied into each handler because it is local to this function; the state it refers to is the
  // caller's.
  const auto failing = [&state](const std::string& label, const std::function<void()>& command) {
    try {
      command();
    } catch (const std::exception& failure) {
      reportFailure(state, label, platform::describeFailure(failure));
    }
  };
  tools.addMenuTool("brenvo.viewer.图表", [&interp, &state, &tools, failing](int, const MenuTarget& target) {
    failing("图表", [&] { openChartFor(interp, state, tools, target.tables.shown); });
  });
  // The four "图" buttons stand after 证号, 批号, 型号 and 规格 (rows 1 to 4).
  tools.addMenuTool("brenvo.viewer.图", [&interp, &state, &tools, failing](int row, const MenuTarget& target) {
    failing("图", [&] {
      // Computed from the shown table at each click. Rows 2, 3 and 4 pick batch, model and
      // specification; row 1 and any other value fall to the registration numbers.
      const Countall stats(target.tables.shown, target.dataMode);
      const Table table = row == 2 ? stats.df_pihao() : row == 3 ? stats.df_xinghao() : row == 4 ? stats.df_guige()
                                                                                                  : stats.df_zhenghao();
      openChartFor(interp, state, tools, table);
    });
  });
  tools.addMenuTool("brenvo.viewer.发生时间", [&interp, &state, &tools, failing](int, const MenuTarget& target) {
    failing("发生时间", [&] {
      // Mode 0 is needed because only it produces the two moving columns plotted next. 999 keeps
      // the date axis free of one label per day, and two series mean no control lines.
      const Table daily = TOOLS_time(target.tables.shown, "事件发生日期", 0);
      DRAW_make_risk_plot(interp, state, tools, daily, "time", {"30日移动平均数", "UCL_3STD"}, "折线图", 999);
    });
  });
  tools.addMenuTool("brenvo.viewer.报告时间", [&interp, &state, &tools, failing](int, const MenuTarget& target) {
    failing("报告时间", [&] {
      // Mode 1 supplies 严重伤害数, which the second bars read. The word 时间 in the title is what makes
      // the axis a date axis.
      const Table daily = TOOLS_time(target.tables.shown, "报告日期", 1);
      DRAW_make_one(interp, state, tools, daily, "时间托帕斯图", "time", "报告总数", "超级托帕斯图(严重伤害数)");
    });
  });
  tools.contextHandlers["callback9"] = [&interp, &state, &tools, failing](const ContextRequest& request) {
    failing("事件发生时间曲线", [&] {
      // The curve is drawn from the reference table's reports for the selected row, so without
      // that table the request ends in the error message.
      if (!request.reference) throw Error("报表查看器没有参考报表");
      const Table subset = registrationReports(*request.reference, SelectedRow{request.columns, request.texts});
      const Table daily = TOOLS_time(subset, "事件发生日期", 0);
      DRAW_make_risk_plot(interp, state, tools, daily, "time", {"30日移动平均数", "UCL_3STD"}, "折线图", 999);
    });
  };
  tools.drillPie = [&interp, &state, &tools, failing](const Table& data, const std::string& title) {
    // The table must have columns named "index" and "content".
    failing("钻取", [&] { DRAW_make_one(interp, state, tools, data, title, "index", "content", "饼图"); });
  };
  // The toolbox's chart methods, over the viewer's table with its X, Y and Z choosers.
  tools.chart = [&interp, &state, &tools, failing](const Table& data, const std::string& kind, const std::string& x,
                                                   const std::string& y, const std::string& z) {
    failing(kind, [&] {
      // Here `y` is the back series, `z` the front one and `x` the labels. The other kinds ignore
      // `z` and use the kind as the window title too.
      if (kind == "堆叠柱状图")
        DRAW_make_mutibar(interp, state, tools, data, y, z, x, y, z, "堆叠柱状图");
      else
        DRAW_make_one(interp, state, tools, data, kind, x, y, kind);
    });
  };
}

}  // namespace veltora::basicstats
