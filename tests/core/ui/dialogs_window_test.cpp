// The boxes of the dialogs service belong to the window whose action asked for them: Tk opens them
// over that window, and a window manager keeps them above it. Real Tk boxes on the test display.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ui/background_errors.h"
#include "core/ui/dialogs.h"
#include "tests/core/ui/window_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_manager.h"

namespace veltora::ui {
namespace dialogs_window_test {

class DialogsWindowTest : public WindowTest {
 protected:
  DialogsWindowTest() { previous = installDialogs(std::make_shared<TkDialogs>(interp)); }
  ~DialogsWindowTest() override { installDialogs(previous); }

  // A window of its own over the shown main window, with one button that runs `action`.
  Widget toolWindow(const std::string& title, std::function<void()> action) {
    Toplevel window = Toplevel::create(mainWindow(interp));
    window.title(title);
    window.geometry("420x240+300+200");
    Widget button = createWidget("button", window, {{"-text", "执行"}});
    button.pack({{"-padx", 40}, {"-pady", 40}});
    button.setCommand(std::move(action));
    return button;
  }
  // A left click through the event loop.
  void click(const Widget& button) {
    for (const char* event : {"<Enter>", "<ButtonPress-1>", "<ButtonRelease-1>"})
      interp.call({"event", "generate", button.path(), event, "-x", 5, "-y", 5, "-when", "tail"});
  }
  // Waits (inside the box's own event loop) until the Tk dialog `box` is shown, then runs `check`
  // on it and closes it with `close`, a button path or a command.
  void whenShown(const std::string& box, std::function<void()> check, std::vector<Obj> close) {
    auto poll = std::make_shared<std::function<void()>>();
    auto waited = std::make_shared<int>(0);
    *poll = [this, box, check, close, poll, waited] {
      if (!interp.windowExists(box) || !interp.call({"winfo", "viewable", box}).toBool()) {
        if (++*waited < 100) {
          interp.after(50, *poll);
          return;
        }
        // Not there after 5 s: it opened elsewhere (over the main window). Close it so the test ends.
        ADD_FAILURE() << box << " was not shown";
        interp.tryCall({".__tk__messagebox.ok", "invoke"});
        interp.tryCall({".__tk_filedialog.contents.f2.cancel", "invoke"});
        *poll = nullptr;
        return;
      }
      interp.call({"update"});
      check();
      interp.call(close);
      *poll = nullptr;  // ends the cycle of the poll holding itself
    };
    interp.after(50, *poll);
  }
  std::string toplevelOf(const Widget& widget) { return interp.call({"winfo", "toplevel", widget.path()}).str(); }
  bool above(const std::string& upper, const std::string& lower) {
    return interp.call({"wm", "stackorder", upper, "isabove", lower}).toBool();
  }

  std::shared_ptr<Dialogs> previous;
};

// An error box asked from a tool window's button opens over the tool window and stays above it
// when the tool window is raised; the main window owns it no longer.
TEST_F(DialogsWindowTest, AToolWindowsErrorBoxStaysAboveIt) {
  if (!veltora::testing::windowManagerRuns(interp)) GTEST_SKIP() << "no window manager on the display";
  Toplevel main(mainWindow(interp));
  main.geometry("800x600+100+100");
  bool answered = false;
  const Widget button = toolWindow("工具窗口", [&] {
    dialogs().error("错误", "读取失败：文件不存在");
    answered = true;
  });
  const std::string tool = toplevelOf(button);
  ASSERT_TRUE(veltora::testing::waitForWindows(interp, [&] { return interp.call({"winfo", "viewable", tool}).toBool(); }));
  const std::string box = tool + ".__tk__messagebox";
  bool checked = false;
  whenShown(box, [&] {
    EXPECT_EQ(interp.call({"wm", "transient", box}).str(), tool);
    EXPECT_TRUE(above(box, tool));
    interp.call({"raise", tool});
    veltora::testing::waitForWindows(interp, [] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(above(box, tool)) << "the raised tool window hides its own box";
    checked = true;
  }, {Obj(box + ".ok"), Obj("invoke")});
  click(button);
  ASSERT_TRUE(veltora::testing::waitForWindows(interp, [&] { return answered; }, std::chrono::seconds(10)));
  EXPECT_TRUE(checked);
  EXPECT_TRUE(errors.empty());
}

// A file dialog asked from a small dialog belongs to that dialog; an explicit owner names another
// window (the window behind the dialog) and the dialog's box then opens over that one.
TEST_F(DialogsWindowTest, AFileDialogAskedFromADialogBelongsToIt) {
  if (!veltora::testing::windowManagerRuns(interp)) GTEST_SKIP() << "no window manager on the display";
  Toplevel(mainWindow(interp)).geometry("800x600+100+100");
  std::string chosen = "unset";
  const Widget button = toolWindow("导出设置", [&] { chosen = dialogs().saveFile({}); });
  const std::string dialog = toplevelOf(button);
  ASSERT_TRUE(veltora::testing::waitForWindows(interp, [&] { return interp.call({"winfo", "viewable", dialog}).toBool(); }));
  const std::string fileDialog = dialog + ".__tk_filedialog";
  bool checked = false;
  whenShown(fileDialog, [&] {
    EXPECT_EQ(interp.call({"wm", "transient", fileDialog}).str(), dialog);
    interp.call({"raise", dialog});
    veltora::testing::waitForWindows(interp, [] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(above(fileDialog, dialog));
    checked = true;
  }, {Obj(fileDialog + ".contents.f2.cancel"), Obj("invoke")});
  click(button);
  ASSERT_TRUE(veltora::testing::waitForWindows(interp, [&] { return chosen != "unset"; }, std::chrono::seconds(10)));
  EXPECT_TRUE(checked);
  EXPECT_EQ(chosen, "");

  // Named owner: the box goes over the main window even though the dialog asked.
  bool answered = false;
  const Widget second = toolWindow("另一个对话框", [&] {
    dialogs().info("成功", "已导出", ".");
    answered = true;
  });
  ASSERT_TRUE(veltora::testing::waitForWindows(interp, [&] { return interp.call({"winfo", "viewable", toplevelOf(second)}).toBool(); }));
  whenShown(".__tk__messagebox", [&] {
    EXPECT_EQ(interp.call({"wm", "transient", ".__tk__messagebox"}).str(), ".");
  }, {Obj(".__tk__messagebox.ok"), Obj("invoke")});
  click(second);
  ASSERT_TRUE(veltora::testing::waitForWindows(interp, [&] { return answered; }, std::chrono::seconds(10)));
  EXPECT_TRUE(errors.empty());
}

// The file and folder dialogs list the folder they open in and each folder the user goes into,
// while the process's working folder stays where it was.
TEST_F(DialogsWindowTest, FileDialogsGoIntoFoldersWithoutMovingTheProcess) {
  veltora::testing::TempFolder folder;
  const std::filesystem::path inner = folder / std::filesystem::u8path("子文件夹");
  std::filesystem::create_directory(inner);
  std::ofstream(folder / std::filesystem::u8path("报告.xlsx")) << "x";
  std::ofstream(inner / std::filesystem::u8path("内页.xlsx")) << "x";
  const std::filesystem::path working = std::filesystem::current_path();
  // The names a dialog's list shows.
  const auto listed = [&](const std::string& dialog) {
    const std::string icons = interp.call({"set", "::tk::dialog::file::" + dialog.substr(1) + "(icons)"}).str();
    std::vector<std::string> names;
    const long long count = interp.call({icons, "index", "end"}).toInt();
    for (long long item = 0; item < count; ++item) names.push_back(interp.call({icons, "get", item}).str());
    return names;
  };
  const auto lists = [&](const std::string& dialog, const std::string& name) {
    const std::vector<std::string> names = listed(dialog);
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  const std::string file = ".__tk_filedialog";
  bool checked = false;
  whenShown(file, [&] {
    EXPECT_TRUE(lists(file, "子文件夹") && lists(file, "报告.xlsx")) << Obj::list(listed(file)).str();
    EXPECT_EQ(std::filesystem::current_path(), working);
    interp.call({"::tk::dialog::file::ListInvoke", file, Obj::list({Obj("子文件夹")})});
    EXPECT_TRUE(veltora::testing::waitForWindows(interp, [&] { return lists(file, "内页.xlsx"); }))
        << Obj::list(listed(file)).str();
    EXPECT_EQ(interp.call({"set", "::tk::dialog::file::__tk_filedialog(selectPath)"}).str(), inner.string());
    EXPECT_EQ(std::filesystem::current_path(), working);
    checked = true;
  }, {Obj(file + ".contents.f2.cancel"), Obj("invoke")});
  EXPECT_EQ(dialogs().openFile({"导入数据", folder.path().string(), {}, {}, {}, {}}), "");
  EXPECT_TRUE(checked);
  const std::string chooser = ".__tk_choosedir";
  checked = false;
  whenShown(chooser, [&] {
    EXPECT_TRUE(lists(chooser, "子文件夹")) << Obj::list(listed(chooser)).str();
    EXPECT_EQ(std::filesystem::current_path(), working);
    checked = true;
  }, {Obj(chooser + ".contents.f2.cancel"), Obj("invoke")});
  EXPECT_EQ(dialogs().chooseFolder("选择文件夹", folder.path().string()), "");
  EXPECT_TRUE(checked);
  EXPECT_EQ(std::filesystem::current_path(), working);
  EXPECT_TRUE(errors.empty());
}

// Without Tk's own boxes: the owner each question records, by who asks.
TEST_F(DialogsWindowTest, ScriptedQuestionsRecordTheirOwner) {
  auto script = std::make_shared<ScriptedDialogs>();
  installDialogs(script);
  Toplevel tool = Toplevel::create(mainWindow(interp));
  Widget inner = createWidget("frame", tool);
  Widget button = createWidget("button", inner);
  Menu menu = Menu::create(tool);
  button.setCommand([] { dialogs().warning("警告", "按钮"); });
  menu.addCommand("项", [] { dialogs().chooseFolder("", ""); });
  Toplevel dialog = Toplevel::create(tool);
  Widget closing = createWidget("button", dialog);
  closing.setCommand([dialog] {
    dialog.destroy();
    dialogs().info("成功", "对话框已关闭");
  });
  dialogs().askYesNo("确认", "没有窗口在问");
  button.call({"invoke"});
  menu.invoke(0);
  closing.call({"invoke"});
  interp.after(0, [] { dialogs().error("错误", "计时器"); });
  {
    AskingWindow asking(interp, inner.path());
    interp.call({"after", 1});
    interp.processPendingEvents();  // the timer was set outside the scope: no asking window
    dialogs().openFile({});          // in the scope: the frame's toplevel
  }
  const std::vector<std::string> expected = {".", tool.path(), tool.path(), tool.path(), ".", tool.path()};
  ASSERT_EQ(script->asked().size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k)
    EXPECT_EQ(script->asked()[k].owner, expected[k]) << script->asked()[k].kind << " " << script->asked()[k].message;
}


// A user whose locale is not Chinese: LANG=C, set before the interpreter starts (its message
// catalogue reads the locale then) and put back after.
class PlainLocale {
 public:
  PlainLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
      const char* value = getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    setenv("LC_ALL", "C", 1);
    setenv("LANG", "C", 1);
  }
  ~PlainLocale() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class ChineseDialogsTest : private PlainLocale, public DialogsWindowTest {
 protected:
  std::string text(const std::string& widget) { return interp.call({widget, "cget", "-text"}).str(); }
  // Closes every warning box the file dialog shows over itself, keeping its message, until stopped.
  void closeBoxesOver(const std::string& dialog, std::shared_ptr<std::vector<std::string>> messages,
                      std::shared_ptr<bool> stop) {
    // Each round schedules a copy of itself (a closure holding itself would never be freed when the
    // test ends before the round that sees the stop).
    struct Poll {
      ChineseDialogsTest* test;
      std::string dialog;
      std::shared_ptr<std::vector<std::string>> messages;
      std::shared_ptr<bool> stop;
      void operator()() const {
        if (*stop) return;
        const std::string box = dialog + ".__tk__messagebox";
        if (test->interp.windowExists(box) && test->interp.call({"winfo", "viewable", box}).toBool()) {
          messages->push_back(test->text(box + ".msg"));
          test->interp.call({box + ".ok", "invoke"});
        }
        test->interp.after(30, *this);
      }
    };
    interp.after(30, Poll{this, dialog, std::move(messages), std::move(stop)});
  }
};

// Tk's own boxes and file dialogs read Chinese under LANG=C: their buttons, their default titles
// and captions, and a question's buttons "是" and "否".
TEST_F(ChineseDialogsTest, TkDialogsReadChineseUnderAPlainLocale) {
  Toplevel(mainWindow(interp)).geometry("800x600+100+100");
  const std::string box = ".__tk__messagebox";
  bool yes = true;
  whenShown(box, [&] {
    EXPECT_EQ(text(box + ".yes"), "是");
    EXPECT_EQ(text(box + ".no"), "否");
  }, {Obj(box + ".no"), Obj("invoke")});
  yes = dialogs().askYesNo("确认", "是否继续？");
  EXPECT_FALSE(yes);
  whenShown(box, [&] { EXPECT_EQ(text(box + ".ok"), "确定"); }, {Obj(box + ".ok"), Obj("invoke")});
  dialogs().info("提示", "完成");
  whenShown(box, [&] {
    EXPECT_EQ(text(box + ".ok"), "确定");
    EXPECT_EQ(text(box + ".cancel"), "取消");
  }, {Obj(box + ".cancel"), Obj("invoke")});
  EXPECT_FALSE(dialogs().askOkCancel("确认", "覆盖吗？"));

  const std::string file = ".__tk_filedialog";
  const auto fileDialogReads = [&](const std::string& title, const std::string& button) {
    return [&, title, button] {
      EXPECT_EQ(interp.call({"wm", "title", file}).str(), title);
      EXPECT_EQ(text(file + ".contents.f2.ok"), button);
      EXPECT_EQ(text(file + ".contents.f2.cancel"), "取消");
      EXPECT_EQ(text(file + ".contents.f2.lab"), "文件名：");
      EXPECT_EQ(text(file + ".contents.f2.lab2"), "文件类型：");
    };
  };
  const FileDialogOptions options{{}, {}, {}, {}, {{"Excel文件", {"*.xlsx"}}}, {}};
  whenShown(file, fileDialogReads("打开", "打开"), {Obj(file + ".contents.f2.cancel"), Obj("invoke")});
  EXPECT_EQ(dialogs().openFile(options), "");
  whenShown(file, fileDialogReads("打开", "打开"), {Obj(file + ".contents.f2.cancel"), Obj("invoke")});
  EXPECT_TRUE(dialogs().openFiles(options).empty());
  whenShown(file, fileDialogReads("另存为", "保存"), {Obj(file + ".contents.f2.cancel"), Obj("invoke")});
  EXPECT_EQ(dialogs().saveFile(options), "");
  const std::string folder = ".__tk_choosedir";
  whenShown(folder, [&] {
    EXPECT_EQ(interp.call({"wm", "title", folder}).str(), "选择文件夹");
    EXPECT_EQ(text(folder + ".contents.f2.ok"), "确定");
  }, {Obj(folder + ".contents.f2.cancel"), Obj("invoke")});
  EXPECT_EQ(dialogs().chooseFolder("", ""), "");
  EXPECT_TRUE(errors.empty());
}

// In a dialog that opens several files, a typed or pasted name with spaces that names an existing
// file is that one file; a wrong name gives one warning, in Chinese; files picked in the list (a
// list of names, braced where one holds a space) are each taken.
TEST_F(ChineseDialogsTest, ANameWithSpacesTypedInAMultipleFileDialogIsOneFile) {
  Toplevel(mainWindow(interp)).geometry("800x600+100+100");
  veltora::testing::TempFolder folder;
  const std::vector<std::string> names = {"器械 报告 2024.xlsx", "b.xlsx", "c d.xlsx"};
  for (const std::string& name : names) std::ofstream(folder / std::filesystem::u8path(name)) << "x";
  const std::string dir = folder.path().string();
  const std::string file = ".__tk_filedialog";
  const FileDialogOptions options{"导入数据", dir, {}, {}, {{"Excel文件", {"*.xlsx"}}}, {}};
  struct Case {
    std::string typed;
    std::vector<std::string> chosen;  // names in the folder; none: the dialog is cancelled
    std::size_t warnings;
    std::string warningHas;
  };
  const std::vector<Case> cases = {
      {"器械 报告 2024.xlsx", {"器械 报告 2024.xlsx"}, 0, ""},
      {"  b.xlsx", {"b.xlsx"}, 0, ""},
      {"{器械 报告 2024.xlsx} b.xlsx", {"器械 报告 2024.xlsx", "b.xlsx"}, 0, ""},
      {"{c d.xlsx}", {"c d.xlsx"}, 0, ""},
      {"不存在的 文件.xlsx", {}, 1, "不存在的 文件.xlsx\" 不存在。"},
  };
  for (const Case& one : cases) {
    auto messages = std::make_shared<std::vector<std::string>>();
    auto stop = std::make_shared<bool>(false);
    whenShown(file, [&, messages, stop] {
      closeBoxesOver(file, messages, stop);
      interp.call({file + ".contents.f2.ent", "delete", 0, "end"});
      interp.call({file + ".contents.f2.ent", "insert", 0, one.typed});
      // The dialog answers by setting Tk's variable; a refused name leaves it asking.
      bool answered = false;
      const std::string noteAnswer = interp.command("", [&answered] { answered = true; });
      interp.call({"trace", "add", "variable", "::tk::Priv(selectFilePath)", "write", noteAnswer});
      interp.call({file + ".contents.f2.ok", "invoke"});
      interp.call({"trace", "remove", "variable", "::tk::Priv(selectFilePath)", "write", noteAnswer});
      interp.deleteCommand(noteAnswer);
      *stop = true;
      if (!answered) interp.call({file + ".contents.f2.cancel", "invoke"});
    }, {Obj("info"), Obj("patchlevel")});
    const std::vector<std::string> chosen = dialogs().openFiles(options);
    std::vector<std::string> expected;
    for (const std::string& name : one.chosen) expected.push_back((folder / std::filesystem::u8path(name)).string());
    EXPECT_EQ(chosen, expected) << one.typed;
    EXPECT_EQ(messages->size(), one.warnings) << one.typed;
    for (const std::string& message : *messages) EXPECT_NE(message.find(one.warningHas), std::string::npos) << message;
  }
  EXPECT_TRUE(errors.empty());
}

}  // namespace dialogs_window_test
}  // namespace veltora::ui

namespace veltora::ui {
namespace dialogs_window_test {

// A script of Tk's that fails outside any callback (a timer's, a binding's): an error box in
// Chinese names what failed (or gives the interpreter's own sentence), Tcl's words go to the
// console, and Tk's own English dialog never shows.
TEST_F(WindowTest, BackgroundErrorsSayInChineseWhatFailed) {
  auto script = std::make_shared<ScriptedDialogs>();
  const auto previousService = installDialogs(script);
  handleBackgroundErrors(interp);
  std::ostringstream console;
  std::streambuf* const savedErr = std::cerr.rdbuf(console.rdbuf());
  interp.call({"after", 0, "nosuchcommand 1 2"});
  interp.call({"after", 0, "exec true"});
  interp.call({"frame", ".probe", "-width", 20, "-height", 20});
  interp.call({"pack", ".probe"});
  settle();
  interp.call({"bind", ".probe", "<<Probe>>", "set ::undefined(x) [expr {1 / 0}]"});
  interp.call({"event", "generate", ".probe", "<<Probe>>"});
  settle();
  std::cerr.rdbuf(savedErr);
  installDialogs(previousService);
  std::vector<std::string> said;
  for (const auto& box : script->asked()) said.push_back(box.kind + " " + box.title + ": " + box.message);
  std::sort(said.begin(), said.end());
  ASSERT_EQ(said.size(), 3u) << ::testing::PrintToString(said);
  EXPECT_EQ(said[0], "error 错误: 界面操作失败：界面命令“expr”出错（详细信息已写到控制台）");
  EXPECT_EQ(said[1], "error 错误: 界面操作失败：界面命令“nosuchcommand”出错（详细信息已写到控制台）");
  EXPECT_EQ(said[2].rfind("error 错误: 界面操作失败：界面解释器不改动文件", 0), 0u) << said[2];
  EXPECT_NE(said[2].find("命令“exec”被拒绝"), std::string::npos) << said[2];
  EXPECT_NE(console.str().find("[Tcl] divide by zero"), std::string::npos) << console.str();
  EXPECT_NE(console.str().find("invalid command name \"nosuchcommand\""), std::string::npos) << console.str();
  EXPECT_FALSE(interp.windowExists(".bgerrorDialog"));
}

}  // namespace dialogs_window_test
}  // namespace veltora::ui
