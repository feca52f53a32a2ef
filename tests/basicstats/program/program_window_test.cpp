// brenvo as the program puts it together, with the default configuration package and a generated
// device export imported through "导入数据": what a user sees of its menu bar, its report viewers and
// their right-click entries.
#include "basicstats/program/program_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "basicstats/shell/menu_model.h"
#include "core/ui/dialogs.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/default_package.h"
#include "tests/support/export_generator.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::basicstats {
namespace program_window_test {

namespace fs = std::filesystem;
using table::Table;
using testsupport::column;
using Texts = std::vector<std::string>;

class ProgramWindowTest : public ui::WindowTest {
 protected:
  ProgramWindowTest() {
    previous = ui::installDialogs(script);
    testing::unpackDefaultPackage(config.path());
    state.peizhidir = config.path();
    state.console = &console;
    program = buildBrenvo(interp, state, tools);
  }
  ~ProgramWindowTest() override {
    program.reset();
    ui::installDialogs(previous);
  }

  void importDeviceExport(std::size_t rows, uint64_t seed) {
    const fs::path file = folder.path() / "器械.xlsx";
    testing::writeExport(file, testing::generateExport(testing::ExportKind::Device, rows, seed),
                         testing::ExportFormat::Xlsx);
    script->answer(std::vector<std::string>{file.string()});
    program->window->B_open_files1.call({"invoke"});
    ASSERT_TRUE(awaitBackgroundWork());
    ASSERT_EQ(state.ini.mode, "器械");
  }
  void importDrugExport(std::size_t rows, uint64_t seed) {
    const fs::path file = folder.path() / "药品.xlsx";
    testing::writeExport(file, testing::generateExport(testing::ExportKind::Drug, rows, seed),
                         testing::ExportFormat::Xlsx);
    script->answer(std::vector<std::string>{file.string()});
    program->window->B_open_files1.call({"invoke"});
    ASSERT_TRUE(awaitBackgroundWork());
    ASSERT_EQ(state.ini.mode, "药品");
  }
  std::shared_ptr<ReportViewer> newest() const {
    const auto open = program->viewers.openViewers();
    return open.empty() ? nullptr : open.back();
  }
  std::shared_ptr<ReportViewer> pressQuick(const std::string& label) {
    for (const ui::Widget& button : program->window->quickButtons)
      if (button.text("-text") == label) button.call({"invoke"});
    return newest();
  }
  // What a widget shows: its text, or its class for a chooser.
  std::string shownAs(const std::string& path) {
    const std::string widgetClass = interp.call({"winfo", "class", path}).str();
    return widgetClass == "TCombobox" ? "[选择]" : interp.call({path, "cget", "-text"}).str();
  }
  // What the shown widgets of `row` show, as a user reads them: along each line from the left, the
  // lines from the top (the widgets of one line overlap in height, those of two lines do not).
  Texts readRow(const ui::Widget& row) {
    settle();
    struct Shown {
      std::string path;
      long long x, top, bottom;
    };
    std::vector<Shown> widgets;
    for (const std::string& path : interp.call({"winfo", "children", row.path()}).strings()) {
      if (!interp.call({"winfo", "ismapped", path}).toBool()) continue;
      const long long y = interp.call({"winfo", "y", path}).toInt();
      widgets.push_back({path, interp.call({"winfo", "x", path}).toInt(), y, y + interp.call({"winfo", "height", path}).toInt()});
    }
    std::sort(widgets.begin(), widgets.end(), [](const Shown& a, const Shown& b) {
      const bool oneLine = a.top < b.bottom && b.top < a.bottom;
      return oneLine ? a.x < b.x : a.top < b.top;
    });
    Texts shown;
    for (const Shown& widget : widgets) shown.push_back(shownAs(widget.path));
    return shown;
  }

  testing::TempFolder config, folder;
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  std::ostringstream console;
  BrenvoState state;
  BrenvoTools tools;
  std::unique_ptr<BrenvoProgram> program;
};

std::vector<Texts> labelsOf(const MenuComposition& composition) {
  std::vector<Texts> labels;
  for (const ComposedCascade& cascade : composition.cascades) {
    labels.push_back({cascade.label});
    for (const ComposedEntry& entry : cascade.entries) labels.back().push_back(entry.label);
  }
  return labels;
}

// Every row the menu bar may hold is served by a tool the program registers under the row's id:
// the program's bar equals the bar of every row whose condition holds.
TEST_F(ProgramWindowTest, EveryMenuRowIsServedByTheProgram) {
  for (const std::string mode : {"器械", "药品", "化妆品", "其他"}) {
    for (const Texts& columns : {Texts{"报告编码"}, Texts{"报告编码", "不良反应-code"}}) {
      SCOPED_TRACE(mode + " " + std::to_string(columns.size()));
      EXPECT_EQ(labelsOf(composeMenuBar(mode, columns, &tools.registry)), labelsOf(composeMenuBar(mode, columns)));
    }
  }
}

// The bottom row of a viewer: the choosers, then "自助报表", "去首行", "去尾行", then the row counter.
TEST_F(ProgramWindowTest, TheViewersBottomRowInItsOrder) {
  importDeviceExport(300, 5);
  program->window->B_open_files3.call({"invoke"});
  const auto viewer = newest();
  ASSERT_TRUE(viewer);
  EXPECT_EQ(readRow(viewer->bottom), (Texts{"方法：", "[选择]", "分组列（X-Y-Z）:", "[选择]", "[选择]", "[选择]", "计算列（V-M）:", "[选择]",
                          "[选择]", "自助报表", "去首行", "去尾行", "行数:" + std::to_string(state.data->rowCount())}));
  EXPECT_TRUE(errors.empty());
}

// "统" counts the search column of "含": "产品类别" in a fresh viewer, whatever column the chooser
// shows, and the column the user picks afterwards.
TEST_F(ProgramWindowTest, TheCompositionButtonCountsTheSearchColumn) {
  importDeviceExport(300, 5);
  program->window->B_open_files3.call({"invoke"});
  const auto viewer = newest();
  ASSERT_TRUE(viewer);
  ASSERT_NE(viewer->comboxlist.get(), "产品类别");
  viewer->press("统");
  auto counts = newest();
  ASSERT_NE(counts, viewer);
  EXPECT_EQ(column(counts->shown, "报表类型").front(), "dfx_deepvie2_['产品类别']");

  viewer->comboxlist.set("伤害");
  viewer->comboxlist.generate("<<ComboboxSelected>>");
  viewer->press("统");
  counts = newest();
  EXPECT_EQ(column(counts->shown, "报表类型").front(), "dfx_deepvie2_['伤害']");
  EXPECT_TRUE(errors.empty());
}

// Right-click entries whose workbook is missing end with the tool's error box naming the entry and
// the cause, and open nothing; the viewer stays usable.
TEST_F(ProgramWindowTest, RightClickEntriesShowTheirFailures) {
  importDeviceExport(300, 5);
  fs::remove(state.inConfig("0（范例）预警参数.xlsx"));
  fs::remove(state.inConfig("0（范例）比例失衡关键字库.xls"));
  const auto products = pressQuick("产品统计");
  ASSERT_TRUE(products && products->menu.valid());
  products->tree.call({"selection", "set", products->tree.items().front()});
  const std::size_t open = program->viewers.openViewers().size();
  for (const std::string label : {"高度关注(一级和二级)", "故障表现分类（无源）", "关键字趋势(月份-无源)", "关键字趋势(批号-无源)"}) {
    SCOPED_TRACE(label);
    const std::size_t asked = script->asked().size();
    products->chooseContextEntry(label);
    ASSERT_EQ(script->asked().size(), asked + 1);
    EXPECT_EQ(script->asked().back().kind, "error");
    EXPECT_EQ(script->asked().back().title, "错误信息");
    EXPECT_EQ(script->asked().back().owner, products->win.path());
    EXPECT_EQ(script->asked().back().message.rfind(label + "失败：", 0), 0u) << script->asked().back().message;
    EXPECT_NE(console.str().find(label + "失败："), std::string::npos);
  }
  EXPECT_EQ(program->viewers.openViewers().size(), open);
  EXPECT_TRUE(products->win.exists());
  EXPECT_TRUE(errors.empty());
}

// What a command of a viewer gave: the boxes it asked, and the viewer it opened (its rows, buttons
// and menu bar), as one text to compare.
struct Outcome {
  Texts boxes;
  std::string opened;
  bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  for (const std::string& box : outcome.boxes) out << "[box " << box << "] ";
  return out << outcome.opened.substr(0, 400);
}

// A viewer opened before an import of another kind keeps acting as the kind of data it was opened
// with: the right-click keyword analyses and the drill-down of a device product table give the same
// as before a drug export was imported, and the viewers they open are device viewers.
TEST_F(ProgramWindowTest, AViewerOpenedBeforeADrugImportKeepsItsKindOfData) {
  importDeviceExport(300, 5);
  const auto products = pressQuick("产品统计");
  ASSERT_TRUE(products && products->menu.valid());
  const std::string first = products->tree.items().front();
  products->tree.call({"selection", "set", first});
  const auto run = [&](const std::function<void()>& command) {
    const std::size_t asked = script->asked().size();
    const auto before = newest();
    command();
    Outcome outcome;
    for (std::size_t index = asked; index < script->asked().size(); ++index)
      outcome.boxes.push_back(script->asked()[index].title + "|" + script->asked()[index].message);
    const auto opened = newest();
    if (opened && opened != before) {
      std::ostringstream text;
      for (const Texts& row : opened->viewRows())
        for (const std::string& cell : row) text << cell << '\t';
      for (const std::string& label : opened->buttonLabels()) text << '[' << label << ']';
      const std::string bar = opened->win.text("-menu");
      if (!bar.empty()) {
        ui::Menu menu(ui::Widget(interp, bar));
        for (int index = 0; index < menu.entryCount(); ++index) text << '<' << menu.entryLabel(index) << '>';
      }
      outcome.opened = text.str();
    }
    return outcome;
  };
  const Texts entries = {"故障表现分类（无源）", "故障表现分类（有源）", "同类比较(ROR-无源)", "关键字趋势(月份-无源)",
                         "高度关注(一级和二级)"};
  const auto all = [&] {
    std::vector<Outcome> outcomes;
    for (const std::string& label : entries) outcomes.push_back(run([&] { products->chooseContextEntry(label); }));
    outcomes.push_back(run([&] { products->doubleClick(first); }));
    // The drilled-down reports' own statistics button.
    const auto reports = newest();
    outcomes.push_back(run([&] { reports->press("证号"); }));
    return outcomes;
  };
  const std::vector<Outcome> before = all();
  for (std::size_t index = 0; index < entries.size(); ++index) {
    SCOPED_TRACE(entries[index]);
    for (const std::string& box : before[index].boxes) EXPECT_EQ(box.find("失败"), std::string::npos) << box;
  }
  ASSERT_FALSE(before[entries.size()].opened.empty());
  ASSERT_FALSE(before[entries.size() + 1].opened.empty());

  importDrugExport(200, 3);
  const std::vector<Outcome> after = all();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t index = 0; index < before.size(); ++index) {
    SCOPED_TRACE(index < entries.size() ? entries[index] : index == entries.size() ? "钻取" : "证号");
    EXPECT_EQ(after[index], before[index]);
  }
  EXPECT_TRUE(errors.empty());
}

// After a long log the import's result line is scrolled into sight.
TEST_F(ProgramWindowTest, TheImportsResultLineIsInSightAfterALongLog) {
  for (int line = 0; line < 400; ++line) state.writeLog("\n较早的日志行 " + std::to_string(line));
  importDeviceExport(120, 5);
  settle();
  const ui::Widget& pane = program->window->text.text;
  const std::string found = pane.call({"search", "-backwards", "数据读取成功，行数：", "end"}).str();
  ASSERT_FALSE(found.empty());
  // A character has a bounding box only while it is shown in the pane.
  EXPECT_FALSE(pane.call({"bbox", found}).str().empty()) << pane.call({"yview"}).str();
  EXPECT_TRUE(errors.empty());
}

}  // namespace program_window_test
}  // namespace veltora::basicstats
