/*
 * Drives the plotting window through its real widgets and handlers: choose columns and a chart
 * type, plot, switch legend and grid, save and load schemes, export, zoom and pick. The fixture
 * points HOME at a temporary folder and opens the window on a small table. Answers for file
 * dialogs are queued in script before the handler that asks for them runs, and asked() returns the
 * questions and message boxes in order. Results are read from the widgets, from draw_manager with
 * its figure and axes, and from files on disk.
 */
#include "workbench/charts/draw_dialog_window.h"

#include <gtest/gtest.h>

#include "tests/support/chart_check.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/chart/render.h"
#include "tests/workbench/tool_window_fixture.h"
#include "workbench/charts/plot_scheme.h"
#include "workbench/frame/menu_bar_window.h"

namespace veltora::workbench {
namespace draw_dialog_window_test {

namespace fs = std::filesystem;
using table::Column;
using table::Table;

Table abc() {
  Table t;
  t.append("A", Column::texts({"x", "y", "x", "z"}));
  t.append("B", Column::texts({"p", "q", "q", "p"}));
  t.append("C", Column::int64s({3, 5, 2, 4}));
  return t;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// HOME is changed for the whole process while a test runs, because the window creates its scheme
// folder below it. The process id in the folder name keeps test processes running side by side
// apart.
class DrawDialogTest : public ToolWindowTest {
 protected:
  DrawDialogTest() {
    home = fs::temp_directory_path() / ("veltora_charts_home_" + std::to_string(::getpid()));
    fs::create_directories(home);
    // The old value is copied into a string before setenv, which may invalidate the pointer that
    // getenv returned.
    oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
  }
  ~DrawDialogTest() override {
    ::setenv("HOME", oldHome.c_str(), 1);
    fs::remove_all(home);
  }
  std::shared_ptr<DrawDialog> open(const std::map<std::string, std::string>& scheme = {}) {
    auto d = DRAW_plot_df(workspace, state, abc(), scheme);
    // Tk does part of its work in events, so they are handled before a test looks at the window.
    interp.processPendingEvents();
    return d;
  }
  std::string description(const DrawDialog& d) { return d.description_textedit.content(); }
  fs::path home;
  std::string oldHome;
};

// Goes in through the button of the tab's tool row first, to show that the tool is registered and
// gets the table, then opens a second window directly to read its defaults.
TEST_F(DrawDialogTest, OpensFromTheToolRowWithDefaultsAndDescriptions) {
  auto registered = std::make_shared<WorkbenchTools>();
  registerWorkbenchTools(*registered);
  installWorkbenchTools(workspace, state, registered);
  workspace.PROGRAM_display_df_in_treeview(abc());
  const auto tab = selectedTab();
  ASSERT_TRUE(tab);
  // The button has no handle of its own here, so it is found by its class and caption among the
  // children of the tool row.
  std::optional<ui::Widget> button;
  for (const ui::Widget& child : tab->toolRow.children())
    if (child.widgetClass() == "TButton" && child.text("-text") == "图形绘制") button = child;
  ASSERT_TRUE(button);
  button->call({"invoke"});
  interp.processPendingEvents();
  bool found = false;
  for (const ui::Widget& child : ui::Widget(interp, ".").children())
    if (child.widgetClass() == "Toplevel" && interp.call({"wm", "title", child.path()}).str() == "数据绘图工具") found = true;
  EXPECT_TRUE(found);
  EXPECT_NE(console.str().find("loading..."), std::string::npos);
  // The tab's table did not get the count column.
  EXPECT_FALSE(tab->ori_owercount_lumoread.has("-行计数-"));

  auto d = open();
  EXPECT_EQ(d->plot_type_combo.get(), "柱状图");
  EXPECT_EQ(d->x_values_combo.get(), "(无)");
  EXPECT_EQ(d->x_label_combo.get(), "A");
  // The count column is the default for Y, so a chart can be drawn before any value column is
  // chosen.
  EXPECT_EQ(d->y_values_combo.get(), "-行计数-");
  EXPECT_EQ(d->y_values_combo.values(), (Texts{"A", "B", "C", "-行计数-"}));
  EXPECT_EQ(d->group_combo.values().front(), "(无)");
  EXPECT_EQ(description(*d), plotDescription("柱状图"));
  EXPECT_EQ(d->draw_manager->figure.face, chart::parseColor("#2B313F"));  // no chart yet
  EXPECT_TRUE(d->draw_manager->plotted_elements.empty());
  for (const std::string& kind : plotTypes()) {
    d->plot_type_combo.set(kind);
    // Setting the combobox from code does not raise the selection event, and the description
    // follows that event, so it is generated by hand.
    d->plot_type_combo.generate("<<ComboboxSelected>>");
    interp.processPendingEvents();
    EXPECT_EQ(description(*d), plotDescription(kind)) << kind;
  }
  EXPECT_EQ(plotDescription("别的"), "请选择图形类型以查看说明");
  // A disabled Tk text widget ignores inserts from code too, so an update of the description has
  // to enable it and then disable it again.
  EXPECT_EQ(d->description_textedit.text.text("-state"), "disabled");
}

TEST_F(DrawDialogTest, PlotScreensTogglesAndReportsFailures) {
  auto d = open();
  d->y_values_combo.set("C");
  for (const std::string& kind : plotTypes()) {
    d->plot_type_combo.set(kind);
    // Only the grouped bars need a group column, and a pie refuses one; the other kinds are drawn
    // without it.
    d->group_combo.set(kind == "分组柱状图" ? "B" : "(无)");
    d->on_plot();
    EXPECT_FALSE(d->draw_manager->plotted_elements.empty()) << kind;
  }
  d->plot_type_combo.set("饼图");
  d->group_combo.set("B");
  d->on_plot();
  d->plot_type_combo.set("分组柱状图");
  d->group_combo.set("(无)");
  d->on_plot();
  // The type is still the grouped one without a group, yet the message is about Y: the Y column is
  // checked before the combination of type and group.
  d->y_values_combo.set("");
  d->on_plot();
  d->y_values_combo.set("C");
  d->plot_type_combo.set("折线图");
  d->x_label_combo.set("(无)");
  d->on_plot();
  // Exactly four boxes, so the loop over the chart types above raised none.
  EXPECT_EQ(asked(), (Texts{"warning 不支持的模式: 不支持该模式，请取消选择X数值列或分层列",
                            "warning 不支持的模式: 不支持该模式，请选择分层列", "error 绘图错误: 绘图错误: 请选择Y数值列",
                            "error 绘图错误: 绘图错误: 请至少选择X数值列或X标签列"}));

  // Legend and grid switches.
  d->x_label_combo.set("A");
  d->on_plot();
  const int draws = d->canvas->drawCount();
  d->on_toggle_legend();
  EXPECT_EQ(d->legend_button.text("-text"), "显示图例");
  EXPECT_FALSE(d->draw_manager->axes->legend->visible);
  d->on_toggle_legend();
  EXPECT_EQ(d->legend_button.text("-text"), "隐藏图例");
  EXPECT_TRUE(d->draw_manager->axes->legend->visible);
  // Two presses of the legend switch cost two redraws, one for each.
  EXPECT_EQ(d->canvas->drawCount(), draws + 2);
  d->on_toggle_grid();
  EXPECT_TRUE(d->grid_visible);
  EXPECT_TRUE(d->draw_manager->axes->x.grid);
  EXPECT_EQ(d->draw_manager->axes->x.gridStyle, "--");
  // The type changes in the combobox only and nothing is plotted again, so the line chart is still
  // on screen. The grid switch goes by the combobox: grid_visible flips, but the grid of the drawn
  // axes stays on.
  d->plot_type_combo.set("饼图");
  d->on_toggle_grid();
  EXPECT_FALSE(d->grid_visible);
  EXPECT_TRUE(d->draw_manager->axes->x.grid);  // a pie's switch touches no grid
  d->on_clear();
  EXPECT_TRUE(d->draw_manager->plotted_elements.empty());
}

// A Pareto chart has two axes over each other: index 0 carries the bars and the combined legend,
// index 1 is the twin. The grid switch has to reach both.
TEST_F(DrawDialogTest, SwitchesReachTheParetoTwinAndSetDataKeepsKnownChoices) {
  auto d = open();
  d->y_values_combo.set("C");
  d->plot_type_combo.set("帕累托图");
  d->on_plot();
  const auto& axes = d->draw_manager->figure.axes();
  ASSERT_EQ(axes.size(), 2u);
  EXPECT_EQ(testing::shownChartProblems(interp, d->window.path()), Texts{});
  d->on_toggle_grid();
  EXPECT_TRUE(axes[0]->y.grid);
  EXPECT_TRUE(axes[1]->y.grid);
  d->on_toggle_legend();
  EXPECT_FALSE(axes[0]->legend->visible);  // the combined legend lives on the bars' axes

  Table other;
  other.append("B", Column::texts({"u"}));
  other.append("D", Column::int64s({1}));
  d->x_label_combo.set("A");
  d->group_combo.set("B");
  // X label and group fall back to (无) when their column is missing from the new table, while Y
  // keeps its text. The choices for Y are then just the new columns, without the count column that
  // opening the window adds.
  d->set_data(other);
  EXPECT_EQ(d->x_label_combo.get(), "(无)");  // A is gone
  EXPECT_EQ(d->group_combo.get(), "B");        // B stays
  EXPECT_EQ(d->y_values_combo.get(), "C");     // kept as typed: the window had a table already
  EXPECT_EQ(d->y_values_combo.values(), (Texts{"B", "D"}));
}

TEST_F(DrawDialogTest, SchemesRoundTripAndDrawTheFirstChart) {
  // Read before the window exists, so the check at the end can tell whether its styles leaked into
  // the shared TLabel style.
  const std::string tabLabelLook = ui::styleLookup(interp, "TLabel", "-background");
  auto d = open();
  const fs::path file = home / "方案.json";
  script->answer(file.string());
  d->on_save_scheme();
  EXPECT_TRUE(fs::is_directory(home / "lumoaidata" / "扩展"));
  // The saved fields are type, X values, X label, Y values, two more columns, then the legend and
  // grid switches, here still at their defaults.
  EXPECT_EQ(slurp(file), schemeText({"柱状图", "(无)", "A", "-行计数-", "(无)", "(无)", true, false}));
  {
    // The inner block closes the stream, so the text is on disk before the scheme is loaded.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "{\"plot_type\": \"折线图\", \"y_values_col\": \"C\", \"legend_visible\": false, \"grid_visible\": true}";
  }
  script->answer(file.string());
  // The file names only some of the fields. Loading also draws at once, which is why the axes can
  // be checked without a call to on_plot.
  d->on_load_scheme();
  EXPECT_EQ(d->plot_type_combo.get(), "折线图");
  EXPECT_EQ(d->legend_button.text("-text"), "显示图例");
  EXPECT_FALSE(d->draw_manager->axes->legend->visible);  // the loaded switches hold for the new chart
  EXPECT_TRUE(d->draw_manager->axes->y.grid);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "not json";
  }
  script->answer(file.string());
  d->on_load_scheme();
  // A file nested 100,000 levels deep is refused as it is read, and the window stays as it was.
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "{\"plot_type\": \"饼图\", \"group_col\": " << std::string(100'000, '[') << std::string(100'000, ']') << "}";
  }
  script->answer(file.string());
  d->on_load_scheme();
  // The refused file begins with the type 饼图, so the unchanged combobox shows that nothing is
  // applied until the whole file has been read.
  EXPECT_EQ(d->plot_type_combo.get(), "折线图");
  const Texts questions = asked();
  // Four operations with two entries each, the file dialog and then the result box, so the results
  // stand at the odd positions.
  ASSERT_EQ(questions.size(), 8u);
  EXPECT_EQ(questions[1], "info 成功: 绘图方案已保存至：" + file.string());
  EXPECT_EQ(questions[3], "info 成功: 绘图方案已加载");
  // The cause names the file and where its text stops being JSON.
  EXPECT_EQ(questions[5], "error 错误: 加载绘图方案失败：方案文件 " + file.string() + " 不是有效的 JSON：第 1 行第 2 列处有语法错误");
  EXPECT_EQ(questions[7], "error 错误: 加载绘图方案失败：方案文件 " + file.string() + " 的嵌套超过 100 层");

  // A window opened with initial choices draws before it is shown.
  auto first = open({{"plot_type", "折线图"}, {"x_label_col", "B"}, {"group_col", "Z"}});
  EXPECT_EQ(first->plot_type_combo.get(), "折线图");
  EXPECT_EQ(first->group_combo.get(), "(无)");
  EXPECT_EQ(first->y_values_combo.get(), "-行计数-");
  EXPECT_EQ(first->draw_manager->plotted_elements.size(), 1u);
  EXPECT_EQ(description(*first), plotDescription("柱状图"));
  // The window's own styles leave the shared label style as it was.
  EXPECT_EQ(ui::styleLookup(interp, "TLabel", "-background"), tabLabelLook);
  EXPECT_EQ(ui::styleLookup(interp, "Plot.TLabel", "-background"), "#2B313F");
}

TEST_F(DrawDialogTest, ExportCompletesNamesAndReportsLimits) {
  auto d = open();
  d->y_values_combo.set("C");
  d->on_plot();
  d->on_export();
  ASSERT_TRUE(d->export_dialog.exists());
  EXPECT_EQ(d->export_dialog.title(), "导出设置");
  EXPECT_EQ(d->dpi_spinbox.call({"get"}).str(), "300");
  d->format_combo.set("JPEG");
  // The name is given without an extension; the chosen format adds it, and JPEG becomes .jpg. A
  // successful export closes the dialog, a failed one leaves it open.
  script->answer((home / "chart").string());
  d->do_export();
  EXPECT_TRUE(fs::exists(home / "chart.jpg"));
  EXPECT_FALSE(d->export_dialog.exists());
  const auto& file = script->asked().front().file;
  EXPECT_EQ(file.title, "导出JPEG图像");
  EXPECT_EQ(file.defaultExtension, ".jpg");

  d->on_export();
  for (const char* bad : {"abc", "0", "20000"}) {
    d->dpi_spinbox.call({"delete", 0, "end"});
    d->dpi_spinbox.call({"insert", 0, bad});
    // A text that is not a whole number fails before the file is asked for.
    if (std::string(bad) != "abc") script->answer((home / "big.png").string());
    d->do_export();
    EXPECT_TRUE(d->export_dialog.exists()) << bad;
  }
  EXPECT_FALSE(fs::exists(home / "big.png"));
  const Texts questions = asked();
  EXPECT_EQ(questions[1], "info 成功: 图像已成功导出到:\n" + (home / "chart.jpg").string());
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // cause after it open.
  EXPECT_EQ(questions.back().rfind("error 导出失败: 导出图像时出错:\n", 0), 0u) << questions.back();
  // Every format at 300 dpi.
  for (const char* format : {"PNG", "JPEG", "SVG", "PDF", "EPS"}) {
    d->dpi_spinbox.call({"delete", 0, "end"});
    d->dpi_spinbox.call({"insert", 0, "300"});
    d->format_combo.set(format);
    script->answer((home / ("all_" + std::string(format))).string());
    d->do_export();
    d->on_export();
  }
  for (const char* name : {"all_PNG.png", "all_JPEG.jpg", "all_SVG.svg", "all_PDF.pdf", "all_EPS.eps"})
    EXPECT_GT(fs::file_size(home / name), 1000u) << name;

  // "确定导出" pressed in the export dialog: the file dialog, the success box and the error box all
  // belong to the plotting window, never to the main window (which would open them behind it).
  const auto confirm = [&] {
    for (const ui::Widget& frame : ui::Widget(interp, d->export_dialog.path()).children()) {
      for (const ui::Widget& button : frame.children()) {
        if (button.widgetClass() == "Button" && button.text("-text") == "确定导出") {
          button.call({"invoke"});  // a successful export closes the dialog
          return;
        }
      }
    }
  };
  // Only questions after this point are checked for their owner: file dialog and success box from
  // the first press, and the error box from abc, which fails before a file is asked for.
  const std::size_t before = script->asked().size();
  d->format_combo.set("PNG");
  script->answer((home / "owned").string());
  confirm();
  EXPECT_TRUE(fs::exists(home / "owned.png"));
  d->on_export();
  d->dpi_spinbox.call({"delete", 0, "end"});
  d->dpi_spinbox.call({"insert", 0, "abc"});
  confirm();
  const auto& all = script->asked();
  ASSERT_EQ(all.size(), before + 3);
  for (std::size_t k = before; k < all.size(); ++k) EXPECT_EQ(all[k].owner, d->window.path()) << all[k].kind;
  EXPECT_EQ(all[before + 1].kind, "info");
  EXPECT_EQ(all[before + 2].kind, "error");
}

// Feeds the canvas pixel positions computed from the axes' own view, so the test does not depend
// on the window's size.
TEST_F(DrawDialogTest, ZoomHomeAndPickOnALine) {
  auto d = open();
  d->y_values_combo.set("C");
  d->plot_type_combo.set("折线图");
  d->on_plot();
  chart::ChartCanvas& canvas = *d->canvas;
  chart::Figure& fig = d->draw_manager->figure;
  const chart::AxesView v = chart::viewOf(fig, *fig.axes().front(), fig.dpi);
  canvas.setMode(chart::ChartCanvas::Mode::Zoom);
  canvas.press(v.box.x0 + 10, v.box.y0 + 10);
  canvas.motion(v.box.x0 + 100, v.box.y0 + 80);
  canvas.release(v.box.x0 + 100, v.box.y0 + 80);
  // Zooming stores fixed limits on the axis, and the lower one must be the data value under the
  // pixel where the drag began. home() removes the limits again, so an empty optional means
  // automatic scaling.
  ASSERT_TRUE(fig.axes().front()->x.limits);
  EXPECT_NEAR(fig.axes().front()->x.limits->first, v.fromPx(v.box.x0 + 10), 1e-9);
  canvas.home();
  EXPECT_FALSE(fig.axes().front()->x.limits);
  canvas.setMode(chart::ChartCanvas::Mode::Zoom);  // off again

  // A press on the second point picks it (markers first).
  std::vector<chart::Pick> picks;
  canvas.setPickHandler([&](const chart::Pick& p) { picks.push_back(p); });
  // Taken anew after home(), because the conversion to pixels depends on the limits in force.
  const chart::AxesView now = chart::viewOf(fig, *fig.axes().front(), fig.dpi);
  // A reference into the figure, so the radius set on it applies to the drawn line. With 5 pixels,
  // a press one pixel beside the marker still hits.
  auto& line = std::get<chart::Line>(fig.axes().front()->elements[0]);
  line.pickRadius = 5;
  canvas.press(now.toPx(line.xs[1]) + 1, now.toPy(line.ys[1]));
  canvas.release(now.toPx(line.xs[1]) + 1, now.toPy(line.ys[1]));
  // Press and release together report one pick, not two.
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].indices, (std::vector<size_t>{1}));
  // Halfway along the first segment: the segment, not a marker.
  const double mx = (now.toPx(line.xs[0]) + now.toPx(line.xs[1])) / 2, my = (now.toPy(line.ys[0]) + now.toPy(line.ys[1])) / 2;
  // A segment is known by the index of its first point, so the one between points 0 and 1 gives 0.
  // pickAt returns the hits directly, without the handler.
  EXPECT_EQ(canvas.pickAt(mx, my).at(0).indices, (std::vector<size_t>{0}));
}

}  // namespace draw_dialog_window_test
}  // namespace veltora::workbench
