// A workspace with its main window withdrawn, a scripted dialogs service and a console, for the
// window tests of the workbench tools (each tool's window test program links the shell for it).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform/clock.h"
#include "core/table/table.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "workbench/frame/workspace_window.h"

namespace veltora::workbench {

class ToolWindowTest : public ::testing::Test {
 protected:
  using Texts = std::vector<std::string>;

  ToolWindowTest() : workspace(interp, state) {
    previous = ui::installDialogs(script);
    interp.setErrorHandler([this](const std::string& message) { errors.push_back(message); });
    platform::setClock(&clock);
    ui::Toplevel(ui::mainWindow(interp)).withdraw();
    state.console = &console;
    state.my_font_ch = "Noto Sans CJK SC";
    state.mytitle = "Sorvik数据分析工具";
    workspace.setRunsEventLoop(false);
  }
  ~ToolWindowTest() override {
    EXPECT_EQ(errors, Texts{});
    platform::setClock(nullptr);
    ui::installDialogs(previous);
  }

  std::size_t tabCount() const { return workspace.hasMainWindow() ? workspace.notebook_main().tabs().size() : 0; }
  // The state of the selected tab; fails the test when there is none.
  std::shared_ptr<TableTab> selectedTab() {
    auto tab = workspace.hasMainWindow() ? workspace.tab(workspace.notebook_main().selected()) : nullptr;
    EXPECT_TRUE(tab) << "no tab";
    return tab;
  }
  // The dialogs asked so far, as "kind title: message".
  Texts asked() const {
    Texts out;
    for (const auto& question : script->asked())
      out.push_back(question.kind + " " + question.title + ": " + question.message);
    return out;
  }
  // Selects the list rows whose first value is one of `names`, in the order given.
  static void selectRows(const ui::Treeview& list, const Texts& names) {
    Texts items;
    for (const std::string& name : names) {
      for (const std::string& item : list.items()) {
        if (list.values(item).at(0) == name) items.push_back(item);
      }
    }
    for (const std::string& item : items) list.call({"selection", "add", item});
  }
  static Texts column(const table::Table& t, const std::string& name) {
    Texts out;
    const std::size_t p = t.position(name);
    for (std::size_t row = 0; row < t.rowCount(); ++row) out.push_back(t.text(row, p));
    return out;
  }

  ui::Interp interp;
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  platform::FixedClock clock{std::chrono::system_clock::now()};
  std::ostringstream console;
  WorkbenchState state;
  Workspace workspace;
  Texts errors;
};

}  // namespace veltora::workbench
