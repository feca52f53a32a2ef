/*
 * Draws a trend run and ties the dialog's widgets to the analysis. A button reads the fields, cuts
 * out the rows of the chosen object, runs runTrend on them and hands the result to a chart window
 * or a table tab; a click in the chart leads back through periodRows to the reports of that
 * period. The state of both windows lives in shared objects that their own callbacks hold, so it
 * lasts without help from the caller. The Host is held by plain pointer and has to outlive both
 * windows.
 */
#include "workbench/trend/trend_window.h"

#include <cmath>

#include "core/platform/error.h"
#include "core/table/dates.h"
#include "core/ui/dialogs.h"
#include "workbench/host/tool_windows.h"

namespace veltora::workbench::trend {

using table::Table;
using ui::Obj;

namespace {

constexpr const char* kAction = "趋势分析";
constexpr const char* kControlLimitRefusal = "控制限只支持“标准差”或“IQR”。";

// The x position on the date axis, in days since 1970 with the time of day as a fraction: noon on
// 1 January 2024 is 19723.5.
double dayValue(int64_t ns) { return static_cast<double>(ns) / static_cast<double>(table::kNsPerDay); }

// The unit in the legend texts, as in "Rolling Mean (12 Months)"; weeks fall under "Periods".
std::string periodText(const std::string& freq) {
  if (freq == "M" || freq == "ME") return "Months";
  if (freq == "Q" || freq == "QE") return "Quarters";
  return "Periods";
}

}  // namespace

// ------------------------------------------------------------------------------------ chart

size_t drawTrend(chart::Axes& axes, const TrendRun& run) {
  const Table& t = run.result_df;
  std::vector<double> xs;
  for (int64_t ns : t.column("Date").int64s()) xs.push_back(dayValue(ns));
  const auto values = [&](const std::string& name) {
    std::vector<double> out;
    const table::Column& column = t.column(name);
    // One point per table row, a missing value as NAN, so that the index of a point is also its
    // row in result_df; on_click relies on this.
    for (size_t row = 0; row < t.rowCount(); ++row)
      out.push_back(column.isNa(row) ? NAN : column.at(row).asFloat());
    return out;
  };
  std::string countColumn;
  // The heading of the count column depends on the frequency, so it is found by the word "Counts",
  // which no other column of the trend table contains.
  for (const std::string& name : t.names())
    if (name.find("Counts") != std::string::npos) {
      countColumn = name;
      break;
    }
  chart::Line& count = axes.plot(xs, values(countColumn), chart::parseColor("C0"), countColumn);
  count.marker = chart::Marker::Circle;
  count.pickRadius = 5;
  // Taken before the other lines are added, since the count line is the last element only at this
  // moment. on_click compares picks with this index.
  const size_t line = axes.elements.size() - 1;

  const std::string unit = " (" + std::to_string(run.windows) + " " + periodText(run.original_freq) + ")";
  struct Spec {
    const char* column;
    const char* color;
    const char* style;
    std::string label;
  };
  // The column names must match those runTrend appends for the same family, because values() looks
  // them up by name.
  std::vector<Spec> specs;
  if (run.family == Family::Iqr) {
    specs = {{"Rolling Mean", "red", "-", "Rolling Mean" + unit},
             {"Rolling Median", "orange", "--", "Rolling Median" + unit},
             {"Rolling 25th Percentile", "green", "--", "Rolling 25th Percentile" + unit},
             {"Rolling 75th Percentile", "blue", "--", "Rolling 75th Percentile" + unit},
             {"UCL (1.5 IQR)", "purple", "--", "UCL (1.5 IQR)"},
             {"LCL (1.5 IQR)", "purple", "--", ""}};
    axes.title = "Trend Analysis with Control Limits (1.5 IQR)";
  } else {
    specs = {{"Rolling Mean", "red", "-", "Rolling Mean" + unit},
             {"UCL (2 SD)", "blue", "--", "UCL (2 SD)"},
             {"LCL (2 SD)", "blue", "--", ""},
             {"UCL (3 SD)", "green", "--", "UCL (3 SD)"},
             {"LCL (3 SD)", "green", "--", ""}};
    axes.title = "Trend Analysis with Control Limits (2 and 3 Standard Deviations)";
  }
  for (const Spec& spec : specs) {
    chart::Line& drawn = axes.plot(xs, values(spec.column), chart::parseColor(spec.color), spec.label);
    drawn.style = spec.style;
  }
  axes.x.label = "Date";
  axes.y.label = "Event Counts";
  axes.setLegend("best");
  axes.setGrid(true);
  // Quarters get one text tick at the position of every period; other frequencies leave the ticks
  // to the date axis.
  if (isQuarterly(run.original_freq)) {
    std::vector<std::string> labels;
    for (int64_t ns : t.column("Date").int64s()) labels.push_back(quarterText(table::DateTime{ns}));
    axes.setTicks(true, xs, labels);
    axes.x.tickLabel.rotation = 45;
  } else {
    axes.x.dates = true;
  }
  return line;
}

void TrendChartWindow::on_click(const chart::Pick& pick) {
  // Picks on the mean or limit lines are ignored, and the check for an empty list has to come
  // before front().
  if (pick.axes != 0 || pick.element != line || pick.indices.empty()) return;
  const size_t index = pick.indices.front();
  if (index >= run.result_df.rowCount()) return;
  host->showPagedTable(periodRows(run, index));
}

std::shared_ptr<TrendChartWindow> openTrendChart(Host& host, const std::string& fontFamily, TrendRun run) {
  auto w = std::make_shared<TrendChartWindow>();
  w->host = &host;
  // The run is moved into the window first; from here on w->run is the one to read, not the
  // emptied parameter.
  w->run = std::move(run);
  w->window = openToolWindow(host.interp(), fontFamily, "Trend Analysis", 1300, 700);
  // Every later chart of the program asks for the same family (the renderer falls back to an
  // installed CJK font when it is missing); tick labels write the ASCII minus.
  chart::setFontFamilies({fontFamily});
  w->figure = std::make_unique<chart::Figure>(10, 6);
  w->line = drawTrend(w->figure->addSubplot(), w->run);
  // The canvas works on the figure by reference, so the figure is made before it and released
  // after it.
  w->canvas = std::make_unique<chart::ChartCanvas>(w->window, *w->figure);
  // The window owns the canvas and the canvas keeps this handler, so a shared pointer here would
  // form a cycle; the plain pointer is valid as long as the canvas is.
  w->canvas->setPickHandler([raw = w.get()](const chart::Pick& pick) { raw->on_click(pick); });
  w->canvas->widget().pack({{"-side", "top"}, {"-fill", "both"}, {"-expand", 1}});
  w->toolbar = w->canvas->createToolbar(w->window);
  w->toolbar.pack({{"-side", "bottom"}, {"-fill", "x"}});
  w->canvas->draw();
  // The shared pointer in this callback keeps the window's state alive while the window exists,
  // even when the caller drops its own.
  host.interp().whenDestroyed(w->window.path(), [w] {
    w->canvas.reset();
    w->figure.reset();
  });
  return w;
}

// ------------------------------------------------------------------------------------ dialog

void TrendDialog::update_unique_values() {
  const std::string column = target_column_var.get();
  if (column == kNoFilter) {
    items.clear();
    analysis_object_dropdown.setValues({});
    analysis_object_dropdown.set(kNoFilter);
    return;
  }
  try {
    // The trend:: prefix is needed because the member function of the same name hides the free
    // one. The fills it makes in df remain for the later actions.
    items = trend::update_unique_values(df, column);
  } catch (const std::exception& failure) {
    reportCommandFailure(host->console(), kAction, failure);
    return;
  }
  std::vector<std::string> texts;
  for (const ObjectItem& item : items) texts.push_back(item.text);
  analysis_object_dropdown.setValues(texts);
  // The first text is the most frequent value; a table without rows has none to show.
  analysis_object_dropdown.set(texts.empty() ? "" : texts.front());
}

void TrendDialog::confirm_1() { confirm(true); }
void TrendDialog::confirm_2() { confirm(false); }

void TrendDialog::confirm(bool draw) {
  // The fields are read inside the try block, so an unreadable window text is reported like any
  // other failure and the dialog stays open with its entries.
  try {
    const std::string date_column = date_column_var.get();
    const std::string event_column = event_column_var.get();
    const int64_t windows = parseWindows(windows_entry.get());
    const std::string method = method_var.get();
    const std::string freq = freq_var.get();
    // runTrend converts the date column of this separate table, so df keeps its own dates for the
    // next action.
    Table rows = selectRows(df, target_column_var.get(), analysis_object_dropdown.get(), items);
    const std::string limits = control_limit_var.get();
    if (limits != "标准差" && limits != "IQR") {
      host->console() << kControlLimitRefusal << '\n' << std::flush;
      ui::dialogs().error("错误", kControlLimitRefusal);
      return;
    }
    TrendRun run = runTrend(limits == "IQR" ? Family::Iqr : Family::Sd, rows, date_column, event_column, windows,
                            method, freq);
    if (draw)
      lastChart = openTrendChart(*host, fontFamily, std::move(run));
    else
      host->PROGRAM_display_df_in_treeview(run.result_df, "1");
  } catch (const std::exception& failure) {
    reportCommandFailure(host->console(), kAction, failure);
    return;
  }
  // Reached only after success: the refusal and the failures return earlier.
  if (root.exists()) root.destroy();
}

std::shared_ptr<TrendDialog> TOOLS_trend_analysis_GUI(Host& host, const std::string& fontFamily, const Table& df) {
  host.console() << usageNote() << std::flush;
  auto d = std::make_shared<TrendDialog>();
  d->host = &host;
  d->fontFamily = fontFamily;
  d->df = df;
  d->root = openToolWindow(host.interp(), fontFamily, "趋势分析预处理", 450, 350);
  const std::vector<std::string>& columns = df.names();
  const TrendPresets presets = trendPresets(columns);

  const ui::Widget frame = ui::createWidget("ttk::frame", d->root, {{"-padding", 10}});
  frame.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  // Shared by the two helpers below. combo moves on to the next row itself while label does not,
  // which is why the window entry, built by hand, does row++.
  int row = 1;
  const auto label = [&](const std::string& text) {
    ui::createWidget("ttk::label", frame, {{"-text", text}}).grid({{"-row", row}, {"-column", 1}, {"-sticky", "w"}});
  };
  const auto combo = [&](const std::string& text, const std::vector<std::string>& values, const std::string& initial,
                         bool wide) {
    label(text);
    ui::Options options;
    if (wide) options.push_back({"-width", 40});
    ui::Combobox box = ui::Combobox::create(frame, values, options);
    box.set(initial);
    box.grid({{"-row", row}, {"-column", 2}, {"-sticky", "we"}});
    ++row;
    return box;
  };
  // The entry for no filter comes first and is recognised by its text alone, so a column of the
  // same name could not be chosen as a filter.
  std::vector<std::string> targets = {kNoFilter};
  targets.insert(targets.end(), columns.begin(), columns.end());
  d->date_column_var = combo("日期列:", columns, presets.date_column, true);
  d->event_column_var = combo("报告编号列:", columns, presets.event_column, true);
  d->target_column_var = combo("目标筛选列:", targets, kNoFilter, true);
  d->analysis_object_dropdown = combo("目标对象:", {}, "", true);
  label("分析窗口:");
  d->windows_entry = ui::Entry::create(frame);
  d->windows_entry.set(std::to_string(kDefaultWindows));
  d->windows_entry.grid({{"-row", row++}, {"-column", 2}, {"-sticky", "we"}});
  d->method_var = combo("方法:", {"nunique", "count", "sum"}, "nunique", false);
  d->freq_var = combo("频率:", {"M", "Q", "ME", "QE"}, "M", false);
  d->control_limit_var = combo("控制限:", {"标准差", "IQR"}, "IQR", false);

  // The callbacks hold the dialog by shared pointer, which keeps it alive as long as its widgets
  // are. This event comes when an entry is picked from the list.
  d->target_column_var.bind("<<ComboboxSelected>>", [d] { d->update_unique_values(); });
  d->table_button = ui::createWidget("ttk::button", frame, {{"-text", "趋势表"}});
  d->table_button.setCommand([d] { d->confirm_2(); });
  d->table_button.grid({{"-row", row}, {"-column", 1}, {"-sticky", "we"}});
  d->chart_button = ui::createWidget("ttk::button", frame, {{"-text", "趋势图"}});
  d->chart_button.setCommand([d] { d->confirm_1(); });
  d->chart_button.grid({{"-row", row}, {"-column", 2}, {"-sticky", "we"}});
  d->root.fitContent(450, 350);
  return d;
}

}  // namespace veltora::workbench::trend
