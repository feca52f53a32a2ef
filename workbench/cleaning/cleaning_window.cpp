/*
 * Builds the column-cleaning window and connects its buttons to the window's session. CLEAN_table
 * creates the widgets from the layout() table, and every button calls on_confirm with its
 * operation name. on_confirm collects the selected columns and the field texts, passes them to the
 * session and shows the result according to its kind. Widgets and code are tied together by names
 * alone: the field names in layout() are the keys the operations read, and the button names are
 * the operation names.
 */
#include "workbench/cleaning/cleaning_window.h"

#include <algorithm>

#include "core/ui/dialogs.h"
#include "core/ui/style.h"
#include "workbench/host/tool_windows.h"
#include "workbench/tables/helpers_files.h"

namespace veltora::workbench {

using table::Table;
using ui::Obj;
using ui::Widget;

std::string cleaningGeometry(int screenWidth, int screenHeight) {
  return ui::centredGeometry(screenWidth, screenHeight, kCleaningWidth, kCleaningHeight, ui::Rounding::Down);
}

std::string cleaningBanner() {
  // The array below stores stars.c_str(), so the string must stay alive and unchanged until the
  // loop has finished.
  const std::string stars(46, '*');
  const char* lines[] = {
      stars.c_str(),
      "数据清洗工具",
      "",
      "功能：",
      "1. 提供 GUI 界面供用户选择列并执行多种数据清洗操作。",
      "2. 支持复制合并、条件赋值、两列运算、重命名列、替换字符、填充空值、删除空值行、转换格式、保留包含、删除包含、众数对齐、"
      "扩展多行、还原扩行、扩展多列、按列去重、升序排列、降序排列、删除本列、整体去重、选列保留、重置索引、查看数据、查看轨迹、"
      "批量规整、加关键词、赋关键词等操作。",
      "",
      "使用方法：",
      "1. 启动程序后，选择需要操作的列。",
      "2. 根据需求选择相应的操作（如复制合并、条件赋值等）。",
      "3. 输入必要的参数（如新列名、分隔符、查找字符等）。",
      "4. 点击相应的按钮执行操作。",
      "5. 结果会显示在 GUI 界面中。",
      "6. !!!!!!!!!!!!!!!!您可以'查看轨迹'，将操作轨迹另存为文件，轨迹可以通过'批量规整'按钮选择该文件复现。",
      "",
      "注意：",
      "- 如果未选择任何列或参数不正确，程序会提示错误。",
      "- 数据清洗结果会显示在 GUI 界面中。",
      stars.c_str(),
  };
  std::string out = "\n";
  // Empty lines get no indent. The text starts with a line break and ends with four blanks and no
  // line break.
  for (const char* line : lines) out += (*line ? std::string("    ") + line : std::string()) + "\n";
  return out + "    ";
}

// Walks the rows in display order and tests each against the selection, so the result runs top to
// bottom whatever order Tk reports. Operations depend on that order: sorting takes the first
// column as its main key, and several others work on the first column alone.
std::vector<std::string> CleaningWindow::selectedColumns() const {
  const std::vector<std::string> selected = tree.selection();
  std::vector<std::string> out;
  for (const std::string& item : tree.items()) {
    if (std::find(selected.begin(), selected.end(), item) != selected.end())
      out.push_back(tree.call({"item", item, "-text"}).str());
  }
  return out;
}

// Reads every field on every press, whichever operation was started; each operation then picks its
// own fields by name.
CleaningFields CleaningWindow::fieldTexts() const {
  CleaningFields out;
  for (const auto& [name, widget] : fields) out[name] = widget.call({"get"}).str();
  return out;
}

// Clearing first prevents duplicate rows, and it also drops the selection because the old row
// items are gone.
void CleaningWindow::fillColumnList() const {
  tree.clear();
  for (const std::string& name : session.df().names()) tree.call({"insert", "", "end", "-text", name});
}

void CleaningWindow::on_confirm(const std::string& method) {
  // The console is fetched on each press, so state must still be alive whenever a button can be
  // used.
  std::ostream& console = toolConsole(state->console);
  const ConfirmResult result = session.on_confirm(method, selectedColumns(), fieldTexts(), readTrail, console);
  switch (result.kind) {
    case ConfirmResult::Kind::Nothing: break;
    case ConfirmResult::Kind::Refused:
      // A refusal made by refusedLine in operations.cpp has no box text; without this test an
      // empty box would appear.
      if (!result.boxText.empty()) ui::dialogs().info(result.boxTitle, result.boxText);
      break;
    case ConfirmResult::Kind::Failed: reportCommandFailure(console, method, result.failure); break;
    case ConfirmResult::Kind::Completed:
      // The list is refilled before the table opens, because an operation may have added, renamed
      // or removed columns.
      fillColumnList();
      host->showPagedTable(session.df());
      break;
    case ConfirmResult::Kind::ShowTrail:
      host->PROGRAM_display_df_in_treeview(result.trail, kPlainMode, session.df());
      break;
  }
}

namespace {

// The parameter rows and command buttons, in creation order.
struct Part {
  enum Kind { Label, Entry, Combo, Button } kind;
  int row, column;
  std::string name;  // field name, or the operation a button starts
  std::string text;  // label or button text
};

// A button's name and its text may differ: the button reading "修改列名" starts "重命名列", and "找词加标"
// starts "加关键词". Change the text freely, but a changed name must also be changed in the
// operations() table. "查看轨迹", "批量规整" and "查看数据" have no entry in that table. Skipped row numbers
// cost no space, since Tk gives empty grid rows no height.
std::vector<Part> layout() {
  using K = Part::Kind;
  return {
      {K::Label, 0, 0, "", "分隔符："}, {K::Entry, 0, 1, "separator_entry", ""},
      {K::Label, 0, 2, "", "新列名："}, {K::Entry, 0, 3, "new_column_entry", ""},
      {K::Button, 0, 4, "复制合并", "复制合并"},
      {K::Label, 1, 0, "", "查找的字符："}, {K::Entry, 1, 1, "find_entry", ""},
      {K::Label, 1, 2, "", "替换值："}, {K::Entry, 1, 3, "replace_entry", ""},
      {K::Button, 1, 4, "替换字符", "替换字符"},
      {K::Label, 2, 2, "", "新列名："}, {K::Entry, 2, 3, "Anew_column_entry", ""},
      {K::Button, 2, 4, "重命名列", "修改列名"}, {K::Button, 2, 6, "最后非空", "最后非空"},
      {K::Label, 3, 0, "", "填充值："}, {K::Entry, 3, 1, "fill_entry", ""},
      {K::Label, 3, 2, "", "填充方式："}, {K::Combo, 3, 3, "fill_method_combobox", ""},
      {K::Button, 3, 4, "填充空值", "填充空值"}, {K::Button, 3, 6, "删空值行", "删空值行"},
      {K::Label, 4, 2, "", "目标格式（如str）："}, {K::Combo, 4, 3, "format_entry", ""},
      {K::Button, 4, 4, "转换格式", "转换格式"},
      {K::Label, 5, 2, "", "分隔符："}, {K::Entry, 5, 3, "exp_row_entry", ""},
      {K::Button, 5, 4, "扩展多行", "扩展多行"}, {K::Button, 5, 6, "扩展多列", "扩展多列"},
      {K::Label, 6, 2, "", "关键词（仅一列）："}, {K::Entry, 6, 3, "ct_entry", ""},
      {K::Button, 6, 4, "保留包含", "保留包含"}, {K::Button, 6, 6, "删除包含", "删除包含"},
      {K::Label, 7, 2, "", "众数源列："}, {K::Entry, 7, 3, "ffd_entry", ""},
      {K::Button, 7, 4, "众数对齐", "众数对齐"},
      {K::Label, 11, 0, "", "依据列："}, {K::Combo, 11, 1, "xformat_entry", ""},
      {K::Label, 11, 2, "", "分隔符："}, {K::Entry, 11, 3, "Rexp_row_entry", ""},
      {K::Button, 11, 4, "还原扩行", "还原扩行"},
      {K::Label, 12, 0, "", "运算式(a+b)："}, {K::Entry, 12, 1, "Eseparator_entry", ""},
      {K::Label, 12, 2, "", "新列名："}, {K::Entry, 12, 3, "Enew_column_entry", ""},
      {K::Button, 12, 4, "两列运算", "两列运算"},
      {K::Label, 13, 2, "", "新列名："}, {K::Entry, 13, 3, "AAnew_column_entry", ""},
      {K::Label, 13, 0, "", "赋值："}, {K::Entry, 13, 1, "new_column_valuex_entry", ""},
      {K::Button, 13, 4, "新建一列", "新建一列"},
      {K::Label, 14, 2, "", "依据列："}, {K::Entry, 14, 3, "SAAnew_column_entry", ""},
      {K::Label, 14, 0, "", "新列名："}, {K::Entry, 14, 1, "Snew_column_valuex_entry", ""},
      {K::Button, 14, 4, "并用追加", "并用追加"},
      {K::Label, 15, 0, "", "表达式df['a']："}, {K::Entry, 15, 1, "corr_express", ""},
      {K::Label, 15, 2, "", "赋值："}, {K::Entry, 15, 3, "cor_entry2", ""},
      {K::Button, 15, 4, "条件赋值", "条件赋值"},
      {K::Label, 17, 0, "", "被标记列："}, {K::Entry, 17, 1, "mark_column_entry", ""},
      {K::Label, 17, 2, "", "标记|词1|词2..."}, {K::Entry, 17, 3, "keyword_entry", ""},
      {K::Label, 18, 0, "", "排除值："}, {K::Entry, 18, 1, "fdel_column_entry", ""},
      {K::Label, 18, 2, "", "作用对象|列内对象："}, {K::Entry, 18, 3, "fdel_column_entry2", ""},
      {K::Button, 18, 4, "加关键词", "找词加标"}, {K::Button, 18, 6, "赋关键词", "找词赋标"},
      {K::Button, 19, 6, "升序排列", "升序排列"}, {K::Button, 20, 6, "降序排列", "降序排列"},
      {K::Button, 19, 4, "按列去重", "按列去重"}, {K::Button, 19, 2, "删除本列", "删除本列"},
      {K::Button, 19, 0, "选列保留", "选列保留"}, {K::Button, 19, 1, "整体去重", "整体去重"},
      {K::Button, 20, 0, "重置索引", "重置索引"}, {K::Button, 20, 1, "批量规整", "批量规整"},
      {K::Button, 20, 2, "查看轨迹", "查看轨迹"}, {K::Button, 20, 4, "查看数据", "查看数据"},
  };
}

}  // namespace

std::shared_ptr<CleaningWindow> CLEAN_table(Host& host, WorkbenchState& state, const Table& df) {
  std::ostream& console = toolConsole(state.console);
  console << cleaningBanner() << std::endl;

  // Shared ownership lets the button commands keep the window's state alive after this function
  // returns.
  auto tool = std::make_shared<CleaningWindow>(df);
  tool->host = &host;
  tool->state = &state;
  // state is captured by reference and must outlive the window; the trail files are not asked for
  // until the reader is called.
  tool->readTrail = [&state] { return SMALL_read_and_merge_files(state.console); };

  ui::Interp& interp = host.interp();
  tool->window = ui::Toplevel::create(ui::mainWindow(interp));
  const ui::Toplevel& window = tool->window;
  // The style is applied before the child widgets are created.
  ui::SETTING_style_UI(window, state.my_font_ch);
  window.title(kCleaningTitle);
  const auto [screenWidth, screenHeight] = ui::screenSize(interp);
  window.geometry(cleaningGeometry(screenWidth, screenHeight));

  Widget mainFrame = ui::createWidget("ttk::frame", window);
  mainFrame.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 10}});
  Widget treeFrame = ui::createWidget("ttk::frame", mainFrame);
  treeFrame.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 10}});
  ui::createWidget("ttk::label", treeFrame, {{"-text", "请选择要操作的列:"}}).pack({{"-anchor", "w"}});
  Widget scrollbar = ui::createWidget("ttk::scrollbar", treeFrame, {{"-orient", "vertical"}});
  // Tk's packer hands out space in packing order. The scrollbar is packed before the tree so that
  // it keeps its strip at the right edge when the window gets narrow.
  scrollbar.pack({{"-side", "right"}, {"-fill", "y"}});
  tool->tree = ui::Treeview::create(treeFrame);
  ui::Treeview& tree = tool->tree;
  // One data column that never gets a value; the names are the rows' texts, shown in the tree
  // column, so the display keeps Tk's default of tree column and headings.
  tree.configure({{"-columns", Obj::list({"Column"})}});
  tree.call({"column", "#0", "-width", 200, "-stretch", 0});
  tree.call({"heading", "#0", "-text", "列名", "-anchor", "w"});
  // The two commands link both ways: the tree reports its visible range to the scrollbar, and
  // dragging the scrollbar moves the tree.
  tree.configure({{"-yscrollcommand", Obj::list({scrollbar.path(), "set"})}});
  scrollbar.configure({{"-command", Obj::list({tree.path(), "yview"})}});
  tool->fillColumnList();
  tree.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 5}, {"-pady", 5}});

  Widget rightFrame = ui::createWidget("ttk::frame", mainFrame);
  rightFrame.pack({{"-side", "right"}, {"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 10}});
  // Taken before the loop because the "依据列" combo uses it as its choices.
  tool->xformat_options = df.names();
  for (const Part& part : layout()) {
    const ui::Options cell = {{"-row", part.row}, {"-column", part.column}, {"-padx", 5}, {"-pady", 2}, {"-sticky", "w"}};
    switch (part.kind) {
      case Part::Label: ui::createWidget("ttk::label", rightFrame, {{"-text", part.text}}).grid(cell); break;
      case Part::Entry: {
        ui::Entry entry = ui::Entry::create(rightFrame, {{"-width", 20}}, false);
        entry.grid(cell);
        tool->fields[part.name] = entry;
        break;
      }
      case Part::Combo: {
        std::vector<std::string> values;
        if (part.name == "fill_method_combobox")
          values = {"手工填写", "均值填充", "众数填充", "50%分位数填充", "最大值填充", "最小值填充"};
        else if (part.name == "format_entry")
          values = {"str", "float", "int", "round2", "日期", "月份", "季度", "年份"};
        else
          values = tool->xformat_options;
        ui::Combobox box = ui::Combobox::create(rightFrame, values, {{"-width", 20}});
        // Only the fill method gets a preselected choice, "手工填写"; the other combos start without
        // one.
        if (part.name == "fill_method_combobox") box.current(0);
        box.grid(cell);
        tool->fields[part.name] = box;
        break;
      }
      case Part::Button: {
        Widget button = ui::createWidget("ttk::button", rightFrame, {{"-text", part.text}});
        // Copied into the command, because part belongs to the temporary list that is gone after
        // the loop.
        const std::string method = part.name;
        // The commands hold the window's state and are freed with their buttons.
        button.setCommand([tool, method] { tool->on_confirm(method); });
        button.grid({{"-row", part.row}, {"-column", part.column}, {"-columnspan", 2}, {"-sticky", "e"},
                     {"-pady", 2}, {"-padx", Obj::list({0, 10})}});
        tool->buttons[method] = button;
        break;
      }
    }
  }
  // Done after the loop because the entry must exist; at() throws if the name is missing from
  // layout(). The default already has the "|" that markKeywords demands, giving the column part
  // "所有列" and the object part "所有对象".
  tool->fields.at("fdel_column_entry2").call({"insert", 0, "所有列|所有对象"});

  window.fitContent(kCleaningWidth, kCleaningHeight);
  window.raise();
  // Switching topmost on and off brings the new window to the front without pinning it above other
  // windows.
  window.topmost(true);
  window.topmost(false);
  return tool;
}

}  // namespace veltora::workbench
