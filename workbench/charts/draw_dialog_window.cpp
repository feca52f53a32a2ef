/*
 * Builds the plotting window and turns its selections into charts, scheme files and exported
 * images. DRAW_plot_df creates the DrawDialog, hands the table to its DrawManager, wires the
 * buttons to member functions and shows the window after an optional first chart. A plot runs one
 * way: combobox texts become a PlotRequest, the manager rebuilds its figure, and the canvas
 * repaints that same figure. The legend and grid flags live in the dialog and are written onto the
 * axes of the figure, so a change to them shows only after a repaint.
 */
#include "workbench/charts/draw_dialog_window.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/chart/figure.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/ui/dialogs.h"
#include "core/ui/style.h"
#include "workbench/charts/plot_scheme.h"
#include "workbench/host/tool_windows.h"

namespace veltora::workbench {

using table::Table;
using ui::Obj;
using ui::Widget;

namespace {

constexpr int kWidth = 1200, kHeight = 680;
const std::string kDark = "#2B313F", kLightText = "#eeedef", kGroupBg = "#5a6373", kField = "#3a414d";
const std::string kNone(kNoColumn);

// The font lookup runs once, in the initialiser of the static, and later calls return the stored
// name. The installed preferred family wins; otherwise chooseCjkFont picks from the same
// catalogue, since the labels are Chinese.
std::string windowFont() {
  static const std::string family = [] {
    const ui::FontCatalog catalog = ui::systemFontCatalog();
    if (catalog.installed("Microsoft YaHei UI")) return std::string("Microsoft YaHei UI");
    return ui::chooseCjkFont("linux", catalog);
  }();
  return family;
}

// Builds the Tk font as a list, because a family name may hold spaces: in {"Microsoft YaHei UI",
// 9, "bold"} the name stays one element.
Obj font(int size, bool bold = false) {
  return bold ? Obj::list({Obj(windowFont()), Obj(size), Obj("bold")}) : Obj::list({Obj(windowFont()), Obj(size)});
}

// The window's own styles; each sets every option of its look, so nothing comes from the shared
// styles these names inherit from.
void configureStyles(ui::Interp& interp) {
  for (const char* style : {"Plot.TLabel", "Plot.TCheckbutton", "Plot.TRadiobutton"})
    ui::styleConfigure(interp, style, {{"-font", font(9)}, {"-foreground", kLightText}, {"-background", kDark}});
  ui::styleConfigure(interp, "Plot.TCombobox",
                     {{"-font", font(9)}, {"-foreground", kLightText}, {"-background", kDark}, {"-fieldbackground", kField}});
  // In ttk a state map overrides the configured value. Mapping both readonly and !readonly covers
  // every state, so the dark field holds for the read-only kind selector and for the editable
  // column selectors alike.
  ui::styleMap(interp, "Plot.TCombobox", "-fieldbackground", {{"readonly", kField}, {"!readonly", kField}});
  ui::styleMap(interp, "Plot.TCombobox", "-foreground", {{"readonly", kLightText}, {"!readonly", kLightText}});
  ui::styleConfigure(interp, "Plot.Primary.TButton",
                     {{"-font", font(9, true)}, {"-foreground", kLightText}, {"-background", kDark}});
  // The active state applies under the mouse pointer; mapping it keeps the button dark there
  // instead of using a colour from the inherited style.
  ui::styleMap(interp, "Plot.Primary.TButton", "-background", {{"active", kField}});
  ui::styleMap(interp, "Plot.Primary.TButton", "-foreground", {{"active", kLightText}});
  ui::styleConfigure(interp, "Plot.Success.TButton",
                     {{"-font", font(9, true)}, {"-foreground", kLightText}, {"-background", kDark}});
  ui::styleMap(interp, "Plot.Success.TButton", "-background", {{"active", kField}});
}

// Creates the frame and packs it at once, so the order of the calls is the order of the groups in
// the panel.
Widget groupFrame(const Widget& parent, const std::string& text) {
  Widget frame = ui::createWidget("labelframe", parent,
                                  {{"-text", text},
                                   {"-font", font(10, true)},
                                   {"-foreground", kLightText},
                                   {"-background", kGroupBg},
                                   {"-borderwidth", 2},
                                   {"-relief", "groove"}});
  frame.pack({{"-fill", "x"}, {"-padx", 5}, {"-pady", 5}});
  return frame;
}

// Turns the "no column" entry into an absent choice. An empty text stays a present but empty
// choice, which the manager's given() treats as none.
ColumnChoice choice(const std::string& text) {
  if (text == kNone) return std::nullopt;
  return text;
}

// The prefix passed to FileReplacement carries the path, so an error message built from it names
// the file. The write takes effect through commit, which must come last.
void writeFile(const std::filesystem::path& path, const std::string& text) {
  platform::FileReplacement file(path, platform::FileAccess::Default, "无法写入文件: " + path.string() + ": ");
  file.write(text);
  file.commit();
}

// Binary mode hands over the bytes unchanged, without newline translation. An empty file gives an
// empty string, and it is then up to parseScheme to accept or refuse it.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("无法读取文件: " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// A choice counts only when it is present and not empty, so a scheme map with empty strings alone
// does not start a first chart.
bool PlotChoices::any() const {
  for (const auto* c : {&plot_type, &x_values_col, &x_label_col, &y_values_col, &y_label_col, &group_col})
    if (*c && !(*c)->empty()) return true;
  return false;
}

// Pending layout work runs first, so that no queued geometry request lands after the centred
// position is set. The size comes from the constants, not from the widget.
void DrawDialog::center_window() {
  window.interp().updateIdleTasks();
  const auto [sw, sh] = ui::screenSize(window.interp());
  window.geometry(ui::centredGeometry(sw, sh, kWidth, kHeight, ui::Rounding::Down));
}

// A disabled Tk text widget ignores insert and delete from code as well as from the keyboard. The
// box is therefore enabled for the change and disabled again, which keeps it read-only for the
// user.
void DrawDialog::update_plot_description() {
  const Widget& text = description_textedit.text;
  text.configure({{"-state", "normal"}});
  text.call({"delete", "1.0", "end"});
  text.call({"insert", "end", plotDescription(plot_type_combo.get())});
  text.configure({{"-state", "disabled"}});
}

// Replaces the table and reconciles the selections with its columns. A selection whose column
// still exists is kept. On the first load, with columns A, B and C and nothing chosen, X label
// becomes A and Y becomes C; later loads no longer fill in these defaults.
void DrawDialog::set_data(const Table& data) {
  // Gives the optional a value, so that the dereferences below are valid on the first call too.
  if (!_data_loaded) _data_loaded = false;
  draw_manager->set_data(data);
  const std::vector<std::string> columns = draw_manager->get_columns();
  auto has = [&](const std::string& name) { return std::find(columns.begin(), columns.end(), name) != columns.end(); };
  // The selections are read before the value lists change, so the checks below judge what the user
  // had chosen.
  const std::string xv = x_values_combo.get(), xl = x_label_combo.get(), yv = y_values_combo.get(),
                    yl = y_label_combo.get(), g = group_combo.get();
  std::vector<std::string> withNone = {kNone};
  withNone.insert(withNone.end(), columns.begin(), columns.end());
  for (const ui::Combobox* box : {&x_values_combo, &x_label_combo, &y_label_combo, &group_combo}) box->setValues(withNone);
  // Y gets no "no column" entry, because a chart cannot be drawn without a Y column.
  y_values_combo.setValues(columns);
  if (!has(xv) && xv != kNone) x_values_combo.set(kNone);
  // Two cases meet here: a chosen column that has gone falls back to "no column", while an
  // untouched selector takes the first column, but only on the first load.
  if (!has(xl)) {
    if (xl != kNone) x_label_combo.set(kNone);
    else if (!*_data_loaded && !columns.empty()) x_label_combo.set(columns.front());
  }
  // After the first load a vanished Y column keeps its text; the next plot then fails in
  // preparePlot with a message asking for a valid Y column.
  if (!has(yv) && !*_data_loaded && !columns.empty()) y_values_combo.set(columns.back());
  if (!has(yl) && yl != kNone) y_label_combo.set(kNone);
  if (!has(g) && g != kNone) group_combo.set(kNone);
  _data_loaded = true;
}

// Reads the selectors, refuses combinations the chart kind cannot show, then plots and repaints.
// The refusals return before the manager is touched, so the previous chart stays. Any exception
// ends in a repaint, a console line and an error box, and does not reach the caller.
void DrawDialog::on_plot() {
  try {
    PlotRequest request;
    request.x_values_col = choice(x_values_combo.get());
    request.x_label_col = choice(x_label_combo.get());
    const std::string y = y_values_combo.get();
    if (y.empty()) throw Error("请选择Y数值列");
    request.y_values_col = y;
    request.y_label_col = choice(y_label_combo.get());
    request.group_col = choice(group_combo.get());
    request.plot_type = plot_type_combo.get();
    const std::string& kind = request.plot_type;
    // Pie and Pareto charts show one value per label, so neither numeric X positions nor a second
    // grouping fits them.
    const bool xOrGroup = request.x_values_col || request.group_col;
    if ((kind == "帕累托图" || kind == "饼图") && xOrGroup) {
      ui::dialogs().warning("不支持的模式", "不支持该模式，请取消选择X数值列或分层列");
      return;
    }
    if (kind == "分组柱状图" && !request.group_col) {
      ui::dialogs().warning("不支持的模式", "不支持该模式，请选择分层列");
      return;
    }
    draw_manager->plot(request);
    canvas->draw();
  } catch (const std::exception& failure) {
    // The canvas shows what the figure now holds (cleared or partly drawn), as an export would.
    canvas->draw();
    toolConsole(console) << "绘图错误: " << platform::describeFailure(failure) << '\n';
    ui::dialogs().error("绘图错误", std::string("绘图错误: ") + platform::describeFailure(failure));
  }
}

void DrawDialog::on_clear() {
  draw_manager->clear_canvas();
  canvas->draw();
}

// Axes without a legend are skipped. Only the flag on the figure changes here; the caller
// repaints.
void DrawDialog::applyLegend(bool visible) {
  for (const auto& axes : draw_manager->figure.axes())
    if (axes->legend) axes->legend->visible = visible;
}

// Switches the grid off first and then on again if wanted, so repeated calls end in the same
// state. Switching it off leaves the drawing order of the elements as the last switch-on set it.
void DrawDialog::applyGrid(bool visible) {
  for (const auto& axes : draw_manager->figure.axes()) {
    axes->setGrid(false);
    if (!visible) continue;
    axes->setGrid(true, "--", 0.3, 0.0);
    for (chart::Element& e : axes->elements) {
      std::visit(
          [](auto& el) {
            using T = std::decay_t<decltype(el)>;
            // Texts get the higher order, so value labels stay readable on top of bars and lines.
            // The else branch takes every other alternative of Element, so each of them must have
            // a zorder member or this does not compile.
            if constexpr (std::is_same_v<T, chart::Text>) el.zorder = 2;
            else el.zorder = 1;
          },
          e);
    }
  }
}

// The button names what the next click will do: while the legend is visible it offers to hide it.
void DrawDialog::on_toggle_legend() {
  legend_visible = !legend_visible;
  legend_button.configure({{"-text", legend_visible ? "隐藏图例" : "显示图例"}});
  applyLegend(legend_visible);
  canvas->draw();
}

// For a pie chart only the flag changes and nothing is repainted. The new value still goes into a
// scheme saved afterwards.
void DrawDialog::on_toggle_grid() {
  grid_visible = !grid_visible;
  if (plot_type_combo.get() == "饼图") return;
  applyGrid(grid_visible);
  canvas->drawIdle();
}

// Writes the current selectors and flags to a JSON file the user picks. Cancelling the file dialog
// yields an empty path and ends without a message; a failure anywhere in between is reported once,
// in the catch block.
void DrawDialog::on_save_scheme() {
  try {
    // The fields are filled by position, so this order must match the members of PlotScheme.
    PlotScheme scheme{plot_type_combo.get(), x_values_combo.get(), x_label_combo.get(), y_values_combo.get(),
                      y_label_combo.get(),   group_combo.get(),    legend_visible,      grid_visible};
    const std::filesystem::path folder = userDataFolder();
    // Does nothing when the folder exists; on a first run it creates it, so the file dialog can
    // open there.
    std::filesystem::create_directories(folder);
    ui::FileDialogOptions options;
    options.title = "保存绘图方案";
    options.initialDir = folder.string();
    options.defaultExtension = ".json";
    options.fileTypes = {{"JSON Files", {"*.json"}}};
    options.parent = window.path();
    const std::string path = ui::dialogs().saveFile(options);
    if (path.empty()) return;
    writeFile(path, schemeText(scheme));
    ui::dialogs().info("成功", "绘图方案已保存至：" + path);
  } catch (const std::exception& failure) {
    const std::string cause = platform::describeFailure(failure);
    toolConsole(console) << "保存绘图方案失败：" << cause << '\n';
    ui::dialogs().error("错误", std::string("保存绘图方案失败：") + cause);
  }
}

// Applies a scheme file and draws its chart. Values the file leaves out keep their current
// setting, so a scheme with only a chart kind changes nothing else.
void DrawDialog::on_load_scheme() {
  ui::FileDialogOptions options;
  options.title = "载入绘图方案";
  options.fileTypes = {{"JSON Files", {"*.json"}}};
  options.parent = window.path();
  const std::string path = ui::dialogs().openFile(options);
  if (path.empty()) return;
  try {
    // The file is read and parsed completely before a widget is touched; a broken file thus leaves
    // the selections as they were.
    const LoadedScheme scheme = parseScheme(readFile(path), path);
    const std::pair<const std::optional<std::string>*, ui::Combobox*> boxes[] = {
        {&scheme.plot_type, &plot_type_combo},     {&scheme.x_values_col, &x_values_combo},
        {&scheme.x_label_col, &x_label_combo},     {&scheme.y_values_col, &y_values_combo},
        {&scheme.y_label_col, &y_label_combo},     {&scheme.group_col, &group_combo}};
    for (const auto& [value, box] : boxes)
      if (*value) box->set(**value);
    if (scheme.legend_visible) {
      legend_visible = *scheme.legend_visible;
      legend_button.configure({{"-text", legend_visible ? "隐藏图例" : "显示图例"}});
      applyLegend(legend_visible);
    }
    if (scheme.grid_visible) {
      grid_visible = *scheme.grid_visible;
      if (plot_type_combo.get() != "饼图") applyGrid(grid_visible);
    }
    // Plotting clears the figure and builds new axes, so legend and grid settings made on the old
    // axes do not carry over and are applied again below.
    on_plot();
    // The loaded switches hold for the chart just drawn too.
    applyLegend(legend_visible);
    if (plot_type_combo.get() != "饼图") applyGrid(grid_visible);
    canvas->draw();
    ui::dialogs().info("成功", "绘图方案已加载");
  } catch (const std::exception& failure) {
    const std::string cause = platform::describeFailure(failure);
    toolConsole(console) << "加载绘图方案失败：" << cause << '\n';
    ui::dialogs().error("错误", std::string("加载绘图方案失败：") + cause);
  }
}

// Opens the small dialog that asks for resolution and format; the work itself happens in do_export
// when its OK button is pressed.
void DrawDialog::on_export() {
  ui::Interp& interp = window.interp();
  // At most one export dialog exists. The exists check matters because the user may have closed
  // the old one, which leaves a handle to a destroyed window.
  if (export_dialog.valid() && export_dialog.exists()) export_dialog.destroy();
  export_dialog = ui::Toplevel::create(window);
  export_dialog.title("导出设置");
  export_dialog.geometry("300x200");
  export_dialog.transient(window);
  ui::createWidget("label", export_dialog, {{"-text", "分辨率 (DPI):"}}).pack({{"-pady", 5}});
  dpi_spinbox = ui::createWidget("spinbox", export_dialog, {{"-from", 72}, {"-to", 2400}, {"-increment", 30}});
  // The spinbox starts with its own text, so that is removed before 300 goes in; otherwise the two
  // would run together.
  dpi_spinbox.call({"delete", 0, "end"});
  dpi_spinbox.call({"insert", 0, "300"});
  dpi_spinbox.pack({{"-pady", 5}});
  ui::createWidget("label", export_dialog, {{"-text", "导出格式:"}}).pack({{"-pady", 5}});
  format_combo = ui::Combobox::create(export_dialog, {"PNG", "JPEG", "SVG", "PDF", "EPS"}, {{"-state", "readonly"}});
  format_combo.set("PNG");
  format_combo.pack({{"-pady", 5}});
  Widget buttons = ui::createWidget("frame", export_dialog);
  buttons.pack({{"-pady", 20}});
  Widget ok = ui::createWidget("button", buttons, {{"-text", "确定导出"}});
  ok.setCommand([this] { do_export(); });
  ok.pack({{"-side", "left"}, {"-padx", 10}});
  Widget cancel = ui::createWidget("button", buttons, {{"-text", "取消"}});
  // The handle is captured by value, so Cancel closes the dialog it belongs to, whatever
  // export_dialog refers to later.
  const ui::Toplevel dialog = export_dialog;
  cancel.setCommand([dialog] { dialog.destroy(); });
  cancel.pack({{"-side", "left"}, {"-padx", 10}});
  // Tk refuses a grab on a window that is not viewable yet, so the grab is only attempted; without
  // it the dialog works but does not block the other windows.
  interp.tryCall({"grab", "set", export_dialog.path()});
}

// Exports the figure as it stands, without plotting again. The resolution and format are checked
// before the file dialog opens, so a bad number is reported before the user picks a name.
void DrawDialog::do_export() {
  try {
    const int dpi = parseResolution(dpi_spinbox.call({"get"}).str());
    const ExportFormat& format = exportFormat(format_combo.get());
    const std::filesystem::path folder = userDataFolder();
    std::filesystem::create_directories(folder);
    ui::FileDialogOptions options;
    // The extension is kept without its dot, which is why it is added here for the default and for
    // the file pattern.
    options.defaultExtension = "." + format.extension;
    options.fileTypes = {{format.typeLabel, {"*." + format.extension}}};
    options.title = format.title;
    options.initialDir = folder.string();
    options.parent = window.path();
    const std::string chosen = ui::dialogs().saveFile(options);
    // A cancelled file dialog leaves the export dialog open, with its settings, for another try.
    if (chosen.empty()) return;
    const std::string name = completeExportName(chosen, format.extension);
    draw_manager->export_high_res(name, dpi);
    // Closed only after the export succeeded; after a failure it stays open so the user can change
    // the settings.
    export_dialog.destroy();
    // The export dialog asks, but its boxes belong to the plotting window.
    ui::dialogs().info("成功", "图像已成功导出到:\n" + name, window.path());
  } catch (const std::exception& failure) {
    const std::string cause = platform::describeFailure(failure);
    toolConsole(console) << "导出图像时出错: " << cause << '\n';
    ui::dialogs().error("导出失败", std::string("导出图像时出错:\n") + cause, window.path());
  }
}

std::shared_ptr<DrawDialog> DRAW_plot_df(Host& host, WorkbenchState& state, Table ori_df,
                                         const std::map<std::string, std::string>& plot_scheme) {
  chart::setFontFamilies({"Noto Sans CJK SC", "SimHei", "WenQuanYi Micro Hei", "Heiti TC"});
  std::ostream& console = toolConsole(state.console);
  console << "loading..." << '\n' << std::flush;
  // Summing this column counts rows: three rows with label A, each holding 1, give a bar of 3 when
  // it is chosen as Y.
  ori_df.assign(std::string(kRowCountColumn), table::Column::int64s(std::vector<int64_t>(ori_df.rowCount(), 1)));

  PlotChoices choices;
  auto pick = [&](const char* key) -> std::optional<std::string> {
    auto it = plot_scheme.find(key);
    return it == plot_scheme.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  choices.plot_type = pick("plot_type");
  choices.x_values_col = pick("x_values_col");
  choices.x_label_col = pick("x_label_col");
  choices.y_values_col = pick("y_values_col");
  choices.y_label_col = pick("y_label_col");
  choices.group_col = pick("group_col");

  ui::Interp& interp = host.interp();
  auto d = std::make_shared<DrawDialog>();
  d->console = state.console;
  try {
    d->window = ui::Toplevel::create(ui::mainWindow(interp), {{"-background", kDark}});
    // Hidden while it is built, so the user does not see half-placed widgets; deiconify shows it
    // at the end.
    d->window.withdraw();
    d->window.title("数据绘图工具");
    d->window.geometry("1200x680");
    interp.call({"wm", "minsize", d->window.path(), 800, 650});
    // The window icon "toolbar_plot.ico" is an .ico file, which Tk on Linux rejects: none is set.
    d->auto_plot_params = choices;
    d->draw_manager = std::make_unique<DrawManager>(
        [](const std::string& title, const std::string& text) { ui::dialogs().warning(title, text); });
    // The manager needs the table before get_columns is asked below, since without data it returns
    // an empty list.
    d->draw_manager->set_data(ori_df);

    // Control panel.
    configureStyles(interp);
    d->control_panel = ui::createWidget("frame", d->window, {{"-width", 300}, {"-background", kDark}});
    d->control_panel.pack({{"-side", "left"}, {"-fill", "y"}});
    // Without this the frame would shrink or grow to fit its children and lose the width of 300.
    interp.call({"pack", "propagate", d->control_panel.path(), 0});
    Widget kinds = groupFrame(d->control_panel, " 图形类型 ");
    d->plot_type_combo = ui::Combobox::create(kinds, plotTypes(),
                                              {{"-state", "readonly"}, {"-font", font(9)}, {"-style", "Plot.TCombobox"}});
    d->plot_type_combo.set("柱状图");
    d->plot_type_combo.pack({{"-fill", "x"}, {"-padx", 10}, {"-pady", 8}});
    // The callback holds a shared pointer, as the button commands do, so the dialog object
    // outlives this function.
    d->plot_type_combo.bind("<<ComboboxSelected>>", [d] { d->update_plot_description(); });

    Widget columnsFrame = groupFrame(d->control_panel, " 数据列选择 ");
    const std::pair<const char*, ui::Combobox*> rows[] = {{"X数值列:", &d->x_values_combo},
                                                          {"X标签列:", &d->x_label_combo},
                                                          {"Y数值列:", &d->y_values_combo},
                                                          {"Y标签列:", &d->y_label_combo},
                                                          {"分层列:", &d->group_combo}};
    int row = 0;
    for (const auto& [label, box] : rows) {
      ui::createWidget("label", columnsFrame,
                       {{"-text", label}, {"-background", kGroupBg}, {"-foreground", kLightText}, {"-font", font(9)}})
          .grid({{"-row", row}, {"-column", 0}, {"-sticky", "w"}, {"-padx", 10}, {"-pady", 4}});
      *box = ui::Combobox::create(columnsFrame, {}, {{"-font", font(9)}, {"-style", "Plot.TCombobox"}});
      if (box != &d->y_values_combo) {
        box->setValues({kNone});
        box->set(kNone);
      }
      box->grid({{"-row", row}, {"-column", 1}, {"-sticky", "ew"}, {"-padx", 10}, {"-pady", 4}});
      ++row;
    }
    // Gives spare width to the selectors in column 1, while the labels in column 0 keep their
    // natural width.
    interp.call({"grid", "columnconfigure", columnsFrame.path(), 1, "-weight", 1});
    const std::vector<std::string> columns = d->draw_manager->get_columns();
    std::vector<std::string> withNone = {kNone};
    withNone.insert(withNone.end(), columns.begin(), columns.end());
    for (const ui::Combobox* box : {&d->x_values_combo, &d->x_label_combo, &d->y_label_combo, &d->group_combo})
      box->setValues(withNone);
    d->y_values_combo.setValues(columns);
    if (!columns.empty()) {
      d->x_label_combo.set(columns.front());
      d->y_values_combo.set(columns.back());
      d->_data_loaded = true;
    }
    d->_columns = columns;

    Widget actions = groupFrame(d->control_panel, " 操作 ");
    struct ButtonRow {
      ui::Widget* widget;
      const char* text;
      void (DrawDialog::*action)();
      const char* style;
      int pady;
    };
    const ButtonRow buttons[] = {
        {&d->plot_button, " 绘图 ", &DrawDialog::on_plot, "Plot.Primary.TButton", 5},
        {&d->clear_button, " 清除 ", &DrawDialog::on_clear, "Plot.Primary.TButton", 3},
        {&d->legend_button, " 图例 ", &DrawDialog::on_toggle_legend, "Plot.Primary.TButton", 3},
        {&d->grid_button, " 网格 ", &DrawDialog::on_toggle_grid, "Plot.Primary.TButton", 3},
        {&d->save_scheme_button, " 保存方案 ", &DrawDialog::on_save_scheme, "Plot.Primary.TButton", 3},
        {&d->load_scheme_button, " 载入方案 ", &DrawDialog::on_load_scheme, "Plot.Primary.TButton", 3},
        {&d->export_button, " 导出图像 ", &DrawDialog::on_export, "Plot.Success.TButton", 5},
    };
    for (const ButtonRow& b : buttons) {
      *b.widget = ui::createWidget("ttk::button", actions, {{"-text", b.text}, {"-style", b.style}});
      // The member pointer is copied, because the buttons array is gone by the time a click
      // arrives.
      auto action = b.action;
      b.widget->setCommand([d, action] { ((*d).*action)(); });
      b.widget->pack({{"-fill", "x"}, {"-padx", 10}, {"-pady", b.pady}});
    }
    d->legend_visible = true;
    d->grid_visible = false;

    Widget described = groupFrame(d->control_panel, " 图形说明 ");
    // groupFrame packed this frame to fill the width only; repacking it lets the description take
    // the height left below the other groups.
    interp.call({"pack", "configure", described.path(), "-fill", "both", "-expand", 1});
    d->description_textedit = ui::ScrolledText::create(described, {{"-height", 8},
                                                                   {"-wrap", "word"},
                                                                   {"-font", font(8)},
                                                                   {"-background", kDark},
                                                                   {"-foreground", kLightText}});
    d->description_textedit.frame.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 8}, {"-pady", 8}});
    d->description_textedit.text.configure({{"-state", "disabled"}});
    d->update_plot_description();

    // Chart area.
    d->plot_panel = ui::createWidget("frame", d->window, {{"-background", kDark}});
    d->plot_panel.pack({{"-side", "right"}, {"-fill", "both"}, {"-expand", 1}});
    d->canvas_frame =
        ui::createWidget("frame", d->plot_panel, {{"-background", kGroupBg}, {"-borderwidth", 1}, {"-relief", "sunken"}});
    d->toolbar_frame =
        ui::createWidget("frame", d->plot_panel, {{"-background", kGroupBg}, {"-borderwidth", 1}, {"-relief", "raised"}});
    // The toolbar is packed before the canvas frame. The Tk packer hands out space in packing
    // order, so a small window cuts into the chart and not into the toolbar.
    d->toolbar_frame.pack({{"-side", "bottom"}, {"-fill", "x"}, {"-pady", Obj::list({Obj(5), Obj(0)})}});
    d->canvas_frame.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 2}, {"-pady", 2}});
    // The canvas works on the manager's own figure, so what the manager draws later appears after
    // a plain draw().
    d->canvas = std::make_unique<chart::ChartCanvas>(d->canvas_frame, d->draw_manager->figure);
    d->canvas->widget().pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 2}, {"-pady", 2}});
    d->toolbar = d->canvas->createToolbar(d->toolbar_frame);
    d->toolbar.pack({{"-side", "left"}});
    d->canvas->draw();
    // The canvas and manager go with the window.
    interp.whenDestroyed(d->window.path(), [d] {
      d->canvas.reset();
    });

    interp.updateIdleTasks();
    // Starts from the defaults set above and overrides them with the given choices. A first chart
    // is drawn only if at least one choice was given.
    if (d->_columns && choices.any()) {
      auto given = [](const std::optional<std::string>& c) { return c && !c->empty(); };
      auto known = [&](const std::string& name) { return std::find(columns.begin(), columns.end(), name) != columns.end(); };
      if (given(choices.plot_type)) d->plot_type_combo.set(*choices.plot_type);
      const std::pair<const std::optional<std::string>*, ui::Combobox*> optional[] = {
          {&choices.x_values_col, &d->x_values_combo},
          {&choices.x_label_col, &d->x_label_combo},
          {&choices.y_label_col, &d->y_label_combo},
          {&choices.group_col, &d->group_combo}};
      // A column the table lacks becomes "no column" here, whereas an unknown Y column below
      // leaves the default, because Y has no such entry.
      for (const auto& [value, box] : optional)
        if (given(*value)) box->set(known(**value) ? **value : kNone);
      if (given(choices.y_values_col) && known(*choices.y_values_col)) d->y_values_combo.set(*choices.y_values_col);
      // on_plot reports its own failures, so a scheme that cannot be drawn still leads to an open
      // window.
      d->on_plot();
    }
    d->center_window();
    d->window.deiconify();
  } catch (const std::exception& failure) {
    console << "绘图窗口创建失败: " << platform::describeFailure(failure) << '\n';
    // The window may not exist yet if its creation failed, hence both checks. The exception goes
    // on to the caller after the half-built window is removed.
    if (d->window.valid() && d->window.exists()) d->window.destroy();
    throw;
  }
  return d;
}

}  // namespace veltora::workbench
