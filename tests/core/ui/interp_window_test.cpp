#include <gtest/gtest.h>

#include "core/ui/widgets.h"
#include "window_fixture.h"

namespace veltora::ui {
namespace interp_window_test {

using InterpTest = WindowTest;

TEST_F(InterpTest, TextsReachWidgetsVerbatim) {
  // Were any text evaluated, this stand-in for exec would notice instead of running a program.
  interp.call({"rename", "exec", "::veltora_real_exec"});
  interp.call({"proc", "exec", "args", "set ::injected 1"});

  const std::vector<std::string> texts = {"[exec rm -rf /]", "{", "}", "\\", "$x", "\"",
                                          "a b {c", "不良事件报告 ；分号", "[set ::injected 1]", ""};
  Toplevel window = Toplevel::create(mainWindow(interp));
  Treeview tree = Treeview::create(window);
  std::vector<std::string> columns;
  for (std::size_t index = 0; index < texts.size(); ++index) {
    columns.push_back("列" + std::to_string(index));
  }
  tree.setColumns(columns);
  for (std::size_t index = 0; index < texts.size(); ++index) {
    tree.heading(columns[index], texts[index]);
  }
  std::string item = tree.insert(texts);
  EXPECT_EQ(tree.values(item), texts);
  EXPECT_EQ(tree.call({"heading", columns[0], "-text"}).str(), texts[0]);

  for (const std::string& text : texts) {
    window.title(text);
    EXPECT_EQ(window.title(), text);
  }
  EXPECT_FALSE(interp.call({"info", "exists", "::injected"}).toBool());
}

TEST_F(InterpTest, CallbacksAreFreedWithTheirWindow) {
  const int before = Interp::liveCallbacks();
  Toplevel window = Toplevel::create(mainWindow(interp));
  Widget button = createWidget("ttk::button", window, {{"-text", "确定"}});
  button.setCommand([] {});
  button.bind("<Enter>", [] {});
  Menu menu = Menu::create(window);
  menu.addCommand("打开", [] {});
  Treeview tree = Treeview::create(window);
  tree.setColumns({"a"});
  tree.heading("a", "a", [] {});
  window.protocol("WM_DELETE_WINDOW", [] {});
  EXPECT_EQ(Interp::liveCallbacks(), before + 5);

  window.destroy();
  EXPECT_EQ(Interp::liveCallbacks(), before);
  EXPECT_EQ(interp.call({"info", "commands", "::veltora_cb*"}).strings().size(), 0u);
}

TEST_F(InterpTest, ACallbackMayDestroyItsOwnWindow) {
  Toplevel window = Toplevel::create(mainWindow(interp));
  Widget button = createWidget("button", window, {{"-text", "关闭"}});
  bool ran = false;
  button.setCommand([&ran, window] {
    window.destroy();
    ran = true;
  });
  button.call({"invoke"});
  EXPECT_TRUE(ran);
  EXPECT_FALSE(window.exists());
  EXPECT_TRUE(errors.empty());
}

TEST_F(InterpTest, ExceptionsInCallbacksGoToTheErrorHandler) {
  Toplevel window = Toplevel::create(mainWindow(interp));
  Widget button = createWidget("button", window);
  button.setCommand([] { throw std::runtime_error("保存文件失败: 磁盘已满"); });
  EXPECT_NO_THROW(button.call({"invoke"}));
  EXPECT_EQ(errors, std::vector<std::string>{"保存文件失败: 磁盘已满"});
}

TEST_F(InterpTest, BreakStopsTheEventsOtherBindings) {
  Toplevel window = Toplevel::create(mainWindow(interp));
  Widget frame = createWidget("frame", window, {{"-width", 50}, {"-height", 50}});
  frame.pack();
  settle();  // Tk delivers events to mapped windows only
  interp.call({"bindtags", frame.path(), Obj::list({frame.path(), "VeltoraProbe", "all"})});
  int later = 0;
  interp.bind("VeltoraProbe", "<<Ping>>", [&later](const CallbackArgs&) {
    ++later;
    return std::string();
  });
  bool stop = false;
  std::vector<std::string> seen;
  frame.bind("<<Ping>>",
             [&](const CallbackArgs& args) {
               seen = args;
               return std::string(stop ? "break" : "");
             },
             {"%W"});
  frame.generate("<<Ping>>");
  EXPECT_EQ(later, 1);
  EXPECT_EQ(seen, std::vector<std::string>{frame.path()});
  stop = true;
  frame.generate("<<Ping>>");
  EXPECT_EQ(later, 1);
}

TEST_F(InterpTest, TimersRunOnceOrNotAtAllWhenCancelled) {
  const int before = Interp::liveCallbacks();
  int fired = 0, cancelled = 0;
  interp.after(1, [&fired] { ++fired; });
  std::string id = interp.after(1, [&cancelled] { ++cancelled; });
  interp.cancelAfter(id);
  settle(30);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(Interp::liveCallbacks(), before);
}

}  // namespace interp_window_test
}  // namespace veltora::ui
