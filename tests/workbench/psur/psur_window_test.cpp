// Smart import, the prepared tabs' toolbars, "表现归类" and the detection dialog on a real workspace
// with the shipped library tables.
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/platform/zip.h"
#include "tests/support/export_generator.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/workbench/tool_window_fixture.h"
#include "workbench/frame/menu_bar_window.h"
#include "workbench/library/resource_db.h"
#include "workbench/newadr/detection_window.h"
#include "workbench/psur/pipeline_context.h"
#include "workbench/psur/psur_window.h"

namespace veltora::workbench {
namespace psur_window_test {

using table::Table;

// Drives the tool windows as a user would: buttons are invoked, file choices are answered in
// advance, and results are read from tabs, dialogs, the console and the recorded questions. The
// test class fills a workspace with shipped tables. Its smartImport() writes an export to a
// temporary folder, presses 智能导入 on a throwaway tab and returns the tab then selected, whose
// toolbar the tests go on to use. Events have to be processed after an action, which press() and
// pressIn() do once and settle() repeats while a detection run is working.
Table shipped(const std::string& name) {
  return readTabSeparated(std::filesystem::path(VELTORA_SOURCE_DIR) / "data" / "library" / (name + ".tsv"));
}

std::filesystem::path defaults(const std::string& relative) {
  return std::filesystem::path(VELTORA_SOURCE_DIR) / "data" / "defaults" / "资源库" / relative;
}

class PsurWindowTest : public ToolWindowTest {
 protected:
  // Installs the tools, then puts the shipped tables in state under the keys the preparations look
  // up. The device rules go into the memory database instead, which is where the fault dialog
  // reads them.
  PsurWindowTest() {
    auto registered = std::make_shared<WorkbenchTools>();
    registerWorkbenchTools(*registered);
    installWorkbenchTools(workspace, state, registered);
    for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{
             {"药品清洗", "lumo_药品规整-基础清洗"},
             {"药品清洗-扩行后", "lumo_药品规整-基础清洗-扩行后"},
             {"药品不良反应名称规整-AI", "lumo_药品规整-不良反应名称规整-AI"},
             {"药品信息库", "lumo_药品规整-药品信息库"},
             {"药品重点关注库", "lumo_药品规整-重点关注"},
             {"器械清洗", "lumo_器械规整-基础清洗"},
             {"器械品种库", "lumo_器械规整-品种信息库-测试"}})
      state.biaozhun[key] = shipped(name);
    state.biaozhun["meddra"] = 0;
    state.memory_db = MemoryDb::create();
    state.memory_db->writeTable(psur::kDeviceRuleTable, shipped(psur::kDeviceRuleTable));
    state.peizhidir = folder.path();
    // Answers workbook reads from text files. Only the warning parameters are picked by name; any
    // other name gets the MedDRA table, so asking for a wrong name would go unnoticed.
    state.workbookReader = [](const std::filesystem::path& folder, const std::string& fileName) {
      const std::filesystem::path path = folder / fileName;
      if (path.filename() == psur::kWarningParameters) return readTabSeparated(defaults("lumo_WarningParameters.xlsx.d/1-器械.tsv"));
      return readTabSeparated(defaults("share_lumo_brenvo_药品规整-SOC-Meddra库.xlsx.d/1-simple.tsv"));
    };
  }

  // Processes events until done() holds and returns false after 20 seconds, so that the caller's
  // ASSERT fails instead of the test hanging. Sleeping alone would not do, as the interpreter
  // handles events only when asked to.
  bool settle(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      interp.processPendingEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    interp.processPendingEvents();
    return true;
  }
  static Texts buttons(const ui::Widget& frame) {
    Texts out;
    for (const ui::Widget& child : frame.children())
      if (child.widgetClass() == "TButton") out.push_back(child.text("-text"));
    return out;
  }
  static bool has(const Texts& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // Searches direct children only; buttons nested in a dialog need pressIn(). When the button is
  // missing, ASSERT_TRUE leaves just this helper and the calling test goes on.
  void press(const ui::Widget& frame, const std::string& label) {
    std::optional<ui::Widget> found;
    for (const ui::Widget& child : frame.children())
      if (child.widgetClass() == "TButton" && child.text("-text") == label) found = child;
    ASSERT_TRUE(found) << "no button " << label;
    found->call({"invoke"});
    interp.processPendingEvents();
  }
  // Gives an invalid widget when no top-level window has the title, so valid() also serves to
  // check that a dialog has closed.
  ui::Widget windowTitled(const std::string& title) {
    for (const ui::Widget& child : ui::Widget(interp, ".").children())
      if (child.widgetClass() == "Toplevel" && interp.call({"wm", "title", child.path()}).str() == title) return child;
    return {};
  }
  // The widgets below `parent`, depth first.
  static std::vector<ui::Widget> descendants(const ui::Widget& parent) {
    std::vector<ui::Widget> out;
    for (const ui::Widget& child : parent.children()) {
      out.push_back(child);
      for (const ui::Widget& below : descendants(child)) out.push_back(below);
    }
    return out;
  }
  void pressIn(const ui::Widget& window, const std::string& label) {
    for (const ui::Widget& w : descendants(window)) {
      if (w.widgetClass() == "TButton" && w.text("-text") == label) {
        // The search ends right after the press, since a button such as 取消 destroys the window and
        // with it the other widgets in the list.
        w.call({"invoke"});
        interp.processPendingEvents();
        return;
      }
    }
    ADD_FAILURE() << "no button " << label;
  }
  // Smart import of `export_` from the tool row of a first tab; returns the prepared tab.
  std::shared_ptr<TableTab> smartImport(const Table& export_, const std::string& name) {
    const std::filesystem::path file = folder.path() / name;
    testing::writeExport(file, export_, testing::ExportFormat::Xlsx);
    // This one-cell tab only supplies a tool row to press. It still counts, which is why the tests
    // expect two tabs after a first import.
    workspace.PROGRAM_display_df_in_treeview(testsupport::makeTable({{"A", {testsupport::T("x")}}}));
    interp.processPendingEvents();
    // The answer is queued before the press because the file choice is asked for while the
    // button's command runs.
    script->answer(std::vector<std::string>{file.string()});
    press(selectedTab()->toolRow, "智能导入");
    return selectedTab();
  }

  testing::TempFolder folder;
};

TEST_F(PsurWindowTest, SmartImportOfADeviceExportAndFaultClasses) {
  const auto tab = smartImport(testing::generateExport(testing::ExportKind::Device, 60, 3), "器械.xlsx");
  ASSERT_EQ(tabCount(), 2u);
  const Table& prepared = tab->ori_owercount_lumoread;
  EXPECT_TRUE(prepared.has("是否已清洗"));
  EXPECT_TRUE(prepared.has("通用故障表现"));
  EXPECT_TRUE(has(buttons(tab->toolbar), "故障标记"));
  EXPECT_NE(console.str().find("监测到这是一份医疗器械不良事件的报告列表，正在尝试进行数据清洗..."), std::string::npos);
  EXPECT_NE(console.str().find("●数据清洗完成。"), std::string::npos);

  // "故障标记": the dialog reads the rules and leaves the shared list style alone.
  const std::string rowHeight = ui::styleLookup(interp, "Treeview", "-rowheight");
  press(tab->toolbar, "故障标记");
  const ui::Widget dialog = windowTitled("表现归类");
  ASSERT_TRUE(dialog.valid());
  // The dialog has a style of its own, Psur.Treeview. Styles are shared across the program, so
  // changing Treeview itself would alter the rows of other lists.
  EXPECT_EQ(ui::styleLookup(interp, "Treeview", "-rowheight"), rowHeight);
  EXPECT_EQ(ui::styleLookup(interp, "Psur.Treeview", "-rowheight"), "25");
  pressIn(dialog, "确定");
  ASSERT_EQ(tabCount(), 3u);
  const auto counts = selectedTab();
  EXPECT_NE(counts->ori_owercount_lumoread.text(0, counts->ori_owercount_lumoread.position("报表类型")).find("group_sep"),
            std::string::npos);
  EXPECT_EQ(counts->ori_owercount_lumoread.text(0, 0), "合计");
  // ori holds the reports with the fault class added, whereas ori_owercount_lumoread holds the
  // counts on show.
  EXPECT_TRUE(counts->ori.has("器械故障表现分类"));
  EXPECT_FALSE(prepared.has("器械故障表现分类")) << "the tab's table is not changed";
  // Unlike the detection dialog, this one stays open after a run, so the test has to close it.
  EXPECT_TRUE(interp.call({"winfo", "exists", dialog.path()}).str() == "1");
  dialog.destroy();
}

TEST_F(PsurWindowTest, SmartImportOfADrugExportAndTheDetectionDialog) {
  const auto tab = smartImport(testing::generateExport(testing::ExportKind::Drug, 80, 5), "药品.xlsx");
  ASSERT_EQ(tabCount(), 2u);
  EXPECT_TRUE(has(buttons(tab->toolbar), "新ADR检测"));
  EXPECT_TRUE(has(buttons(tab->toolbar), "导入说明书"));
  const Table prepared = tab->ori_owercount_lumoread;

  // An input error leaves the dialog idle; a run shows its result and the dialog closes itself.
  const auto dialog = newadr::PSUR_get_new_GUI(workspace, prepared, 50);
  ASSERT_TRUE(windowTitled("不良反应检测（集合法）").valid());
  dialog->number_entry.set("abc");
  dialog->ok_button.call({"invoke"});
  ASSERT_EQ(asked().size(), 2u);  // the file choice, then the box
  EXPECT_EQ(asked()[1], "error 输入错误: 请输入有效的正整数\n错误详情: 无法将 'abc' 转换为整数");
  EXPECT_EQ(dialog->ok_button.text("-state"), "normal");
  dialog->number_entry.set(" 1 ");
  dialog->ok_button.call({"invoke"});
  // Checked before any further events are processed, while the run is still under way.
  EXPECT_EQ(dialog->ok_button.text("-state"), "disabled");
  ASSERT_TRUE(settle([&] { return !windowTitled("不良反应检测（集合法）").valid(); }));
  ASSERT_EQ(tabCount(), 3u);
  const auto result = selectedTab();
  EXPECT_EQ(result->ori_owercount_lumoread.names().back(), "总评分");
  EXPECT_TRUE(result->ori.has("疑似新的不良反应"));
  EXPECT_FALSE(tab->ori_owercount_lumoread.has("疑似新的不良反应"));

  // A dialog closed while its run works: the run goes on and its page text still shows.
  const auto closing = newadr::PSUR_get_new_GUI(workspace, prepared, 50);
  // With 页面 the result is a text window titled 查看内容 and not a tab, so the tab count stays at 3.
  closing->column_menu.set("页面");
  closing->ok_button.call({"invoke"});
  // Destroyed straight after the press, without processing events in between, so the run has to
  // finish with its window gone.
  closing->root.destroy();
  ASSERT_TRUE(settle([&] { return windowTitled("查看内容").valid(); }));
  EXPECT_EQ(tabCount(), 3u);
  ASSERT_TRUE(settle([&] { return closing->activeRuns == 0; }));
  windowTitled("查看内容").destroy();

  // The toolbar button opens the dialog on a copy; "取消" closes it and runs nothing.
  press(tab->toolbar, "新ADR检测");
  const ui::Widget opened = windowTitled("不良反应检测（集合法）");
  ASSERT_TRUE(opened.valid());
  pressIn(opened, "取消");
  EXPECT_FALSE(windowTitled("不良反应检测（集合法）").valid());
  EXPECT_EQ(tabCount(), 3u);

  // "导入说明书": a cancelled choice changes nothing; a label marks the tab's own table and opens it.
  workspace.notebook_main().select(tab->tab);
  interp.processPendingEvents();
  script->answer(std::string());
  press(tab->toolbar, "导入说明书");
  EXPECT_EQ(tabCount(), 3u);
  EXPECT_EQ(column(tab->ori_owercount_lumoread, "疑似新的ADR").front(), "未载入说明书");
  const std::filesystem::path label = folder.path() / "说明书.docx";
  {
    // A hand-built Word file: a zip archive with a content list and a document part, whose one
    // paragraph names 皮疹 and 头痛 after the heading 【不良反应】.
    platform::ZipWriter zip(label);
    zip.addBytes("[Content_Types].xml", "<Types/>");
    zip.addBytes("word/document.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
                 "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
                 "<w:p><w:r><w:t>【不良反应】皮疹、头痛</w:t></w:r></w:p></w:body></w:document>");
    // A zip archive's directory is written at its end, so the file has to be closed before the
    // import opens it.
    zip.close();
  }
  script->answer(label.string());
  press(tab->toolbar, "导入说明书");
  ASSERT_EQ(tabCount(), 4u);
  const Table& marked = tab->ori_owercount_lumoread;
  const Texts reactions = column(marked, "不良反应名称（规整）");
  const Texts marks = column(marked, "疑似新的ADR");
  for (std::size_t row = 0; row < reactions.size(); ++row) {
    // A reaction on the label gets an empty mark and any other repeats its own name: 皮疹 gives an
    // empty text, 恶心 gives 恶心. A row without a reaction gets no mark either.
    const bool onLabel = reactions[row] == "皮疹" || reactions[row] == "头痛" || reactions[row].empty();
    EXPECT_EQ(marks[row], onLabel ? "" : reactions[row]) << row;
  }
  EXPECT_EQ(column(selectedTab()->ori_owercount_lumoread, "疑似新的ADR"), marks);
}

TEST_F(PsurWindowTest, SmartImportFallbacks) {
  // A device list whose preparation fails opens as imported, after the line and the error box.
  Table broken = testing::generateExport(testing::ExportKind::Device, 10, 2).drop({"产品类别"});
  smartImport(broken, "坏.xlsx");
  ASSERT_EQ(tabCount(), 2u);
  EXPECT_FALSE(selectedTab()->ori_owercount_lumoread.has("是否已清洗"));
  EXPECT_NE(console.str().find("未执行任何清洗操作。"), std::string::npos);
  ASSERT_EQ(asked().size(), 2u);
  // rfind at position 0 tests for a prefix, as the rest of the box text is the error's own
  // wording.
  EXPECT_EQ(asked()[1].rfind("error 错误: 智能导入: ", 0), 0u) << asked()[1];
  // A list of neither kind opens nothing; a cancelled choice neither.
  smartImport(testsupport::makeTable({{"报告编码", {testsupport::T("1")}}}), "其他.xlsx");
  // The third tab is the one-cell tab that smartImport() opens itself; an opened list would make
  // four.
  EXPECT_EQ(tabCount(), 3u);
  script->answer(std::vector<std::string>{});
  press(selectedTab()->toolRow, "智能导入");
  EXPECT_EQ(tabCount(), 3u);
  EXPECT_NE(console.str().find("传入的数据为空!"), std::string::npos);
}

TEST_F(PsurWindowTest, EmptyRuleTableOpensNoDialogAndTheDetectionStripsItsOwnCopy) {
  const Table reports = testsupport::makeTable({{"-注册证备案证", {testsupport::T("国药准字H1"), testsupport::M()}}});
  const Table rules = shipped(psur::kDeviceRuleTable);
  // A mask of zeros keeps the columns and drops every row, so the rule table exists but has no
  // rules.
  state.memory_db->writeTable(psur::kDeviceRuleTable, rules.filter(std::vector<uint8_t>(rules.rowCount(), 0)));
  EXPECT_THROW(psur::PSUR_get_guize2(workspace, reports), std::exception);
  EXPECT_FALSE(windowTitled("表现归类").valid());

  const auto dialog = newadr::PSUR_get_new_GUI(workspace, reports, 50);
  // The prefix 国药准字 is stripped in the dialog's df only, and the missing cell stays missing.
  EXPECT_EQ(column(dialog->df, "-注册证备案证"), (Texts{"H1", "nan"}));
  EXPECT_EQ(column(reports, "-注册证备案证"), (Texts{"国药准字H1", "nan"}));
  EXPECT_EQ(dialog->column_menu.get(), "证号");
  EXPECT_EQ(dialog->number_entry.get(), "1");
  EXPECT_EQ(dialog->progress.value(), 0.0);
  pressIn(windowTitled("不良反应检测（集合法）"), "取消");
  // The lone column x gives the detection nothing to work on, so the call throws.
  EXPECT_THROW(newadr::PSUR_get_new_GUI(workspace, testsupport::makeTable({{"x", {testsupport::T("a")}}})),
               std::exception);
}

}  // namespace psur_window_test
}  // namespace veltora::workbench
