/*
 * Checks Interp and the widget classes with real Tk windows from the WindowTest fixture. Texts
 * must reach widgets unevaluated, callbacks must live as long as the window or timer they belong
 * to, and what a callback throws must reach the fixture's errors list. Events and timers only run
 * while the event loop does, so the tests call settle() before they look at such results. The last
 * test covers the refusals that Tk adds to those of plain Tcl.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/ui/allowed_commands_internal.h"
#include "refused_commands.h"
#include "core/ui/widgets.h"
#include "tests/support/temp_folder.h"
#include "window_fixture.h"

namespace veltora::ui {
namespace interp_window_test {

using InterpTest = WindowTest;

TEST_F(InterpTest, TextsReachWidgetsVerbatim) {
  // Were any text evaluated, this stand-in for exec would notice instead of running a program.
  interp.call({"rename", "exec", "::veltora_real_exec"});
  // Sets the same variable as the text "[set ::injected 1]" below, so a single check at the end
  // covers both ways of being evaluated.
  interp.call({"proc", "exec", "args", "set ::injected 1"});

  // Each entry would change or break a script that was pasted together from text: commands in
  // brackets, single braces, a lone backslash, a variable, a quote, and the empty text, which
  // could vanish as a word.
  const std::vector<std::string> texts = {"[exec rm -rf /]", "{", "}", "\\", "$x", "\"",
                                          "a b {c", "不良事件报告 ；分号", "[set ::injected 1]", ""};
  Toplevel window = Toplevel::create(mainWindow(interp));
  Treeview tree = Treeview::create(window);
  std::vector<std::string> columns;
  for (std::size_t index = 0; index < texts.size(); ++index) {
    // One column per text, so that each text serves both as a heading and as a cell of the one
    // row.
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
  // Five callbacks are registered: the button's command, its binding, the menu entry, the column
  // heading and the window's protocol.
  EXPECT_EQ(Interp::liveCallbacks(), before + 5);

  window.destroy();
  EXPECT_EQ(Interp::liveCallbacks(), before);
  // The counter could be right while Tcl still held the commands, so their names are looked up as
  // well.
  EXPECT_EQ(interp.call({"info", "commands", "::veltora_cb*"}).strings().size(), 0u);
}

TEST_F(InterpTest, ACallbackMayDestroyItsOwnWindow) {
  Toplevel window = Toplevel::create(mainWindow(interp));
  Widget button = createWidget("button", window, {{"-text", "关闭"}});
  bool ran = false;
  button.setCommand([&ran, window] {
    // Destroying the window also releases this button's callback while it is still running. The
    // write to ran afterwards shows that the callable and its captures last until it returns.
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
  // The exception must stop at the callback's edge, as it may not travel through Tk's C code. The
  // caller of invoke sees a normal return, and the message turns up in errors.
  EXPECT_NO_THROW(button.call({"invoke"}));
  EXPECT_EQ(errors, std::vector<std::string>{"保存文件失败: 磁盘已满"});
}

TEST_F(InterpTest, BreakStopsTheEventsOtherBindings) {
  Toplevel window = Toplevel::create(mainWindow(interp));
  Widget frame = createWidget("frame", window, {{"-width", 50}, {"-height", 50}});
  frame.pack();
  settle();  // Tk delivers events to mapped windows only
  // Tk works through the tags in this order: the frame's own binding first, then VeltoraProbe.
  // Only with this order can the frame's "break" keep the event from the second binding.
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
               // "break" ends the event's processing for the tags that follow; an empty result
               // lets it go on. So later rises to 1 on the first event and stays there on the
               // second.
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
  // Both timers are due after 1 ms, but none can run before settle() enters the event loop, so the
  // cancellation is always in time.
  interp.cancelAfter(id);
  settle(30);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(cancelled, 0);
  // The timer that ran and the one that was cancelled must both have given up their callback.
  EXPECT_EQ(Interp::liveCallbacks(), before);
}

// Tk's own ways of writing a file or reaching another program are refused wherever they are
// reached from: a photo image's write, a canvas's postscript, send, and a widget's command, a
// binding or a timer that tries one of them; what the windows use of the same commands still works.
TEST_F(InterpTest, TkCommandsThatWriteAFileOrReachAnotherProgramAreRefused) {
  veltora::testing::TempFolder folder;
  const std::string target = (folder / "made").string();
  // Tk picks the image's name and returns it; that name is also the command the rows below call.
  const std::string photo = interp.call({"image", "create", "photo", "-width", 4, "-height", 4}).str();
  interp.call({"canvas", ".drawing"});
  // Tk evaluates this script itself when the button is invoked, so the refusal must also work for
  // commands that do not come through Interp::call.
  interp.call({"button", ".press", "-command", "exec touch {" + target + "}"});
  struct Way {
    const char* what;
    std::vector<Obj> words;
  };
  // All rows share one interpreter, and their order matters: the third renames the image to
  // ::picture, so the rows that use its first name come before it. The rename stays in force
  // although the write after it is refused, and the checks at the end use the new name.
  const std::vector<Way> ways = {
      {"photo write", {photo, "write", target, "-format", "png"}},
      {"photo write, abbreviated", {photo, "wr", target}},
      {"photo write under another name", {"eval", "rename " + photo + " ::picture; ::picture write {" + target + "}"}},
      {"canvas postscript to a file", {".drawing", "postscript", "-file", target}},
      {"canvas postscript, abbreviated", {".drawing", "post", "-fi", target}},
      {"canvas postscript to a channel", {".drawing", "postscript", "-channel", "stdout"}},
      {"send", {"send", "other", "exec", "touch", target}},
      {"a button's command", {".press", "invoke"}},
  };
  for (const Way& way : ways) {
    std::string tclWords = "(ran)";
    try {
      interp.call(way.words);
    } catch (const TclError& failure) {
      tclWords = failure.tclWords();
    }
    EXPECT_NE(tclWords.find("被拒绝"), std::string::npos) << way.what << ": " << tclWords;
    EXPECT_FALSE(std::filesystem::exists(target)) << way.what;
  }
  // A binding's and a timer's failures go to the background error handler.
  std::vector<std::string> background;
  // Tcl calls the handler with the error's message first, and that is the part kept here.
  const std::string handler = interp.command("", Callback([&](const CallbackArgs& args) {
    background.push_back(args.empty() ? "" : args.front());
    return std::string();
  }));
  interp.call({"interp", "bgerror", "", handler});
  // The canvas must be on the screen before the event is generated, since Tk delivers events to
  // mapped windows only.
  interp.call({"pack", ".drawing"});
  settle();
  interp.call({"bind", ".drawing", "<<Probe>>", "exec touch {" + target + "}"});
  interp.call({"after", 0, "exec touch {" + target + "}"});
  interp.call({"event", "generate", ".drawing", "<<Probe>>"});
  // Background errors are reported from the event loop, so both the binding's failure and the
  // timer's arrive during this call.
  settle();
  EXPECT_FALSE(std::filesystem::exists(target));
  // One report from the binding and one from the timer. A smaller number would mean that a script
  // ran or that its failure was lost.
  ASSERT_EQ(background.size(), 2u);
  for (const std::string& words : background) EXPECT_NE(words.find("命令“exec”被拒绝"), std::string::npos) << words;

  // The image and canvas that were refused a write still work for drawing: the pixel read back is
  // red, and the first canvas item has the id 1.
  interp.call({"::picture", "put", "red", "-to", 0, 0, 4, 4});
  EXPECT_EQ(interp.call({"::picture", "get", 1, 1}).str(), "255 0 0");
  interp.call({".drawing", "create", "line", 0, 0, 10, 10});
  EXPECT_EQ(interp.call({".drawing", "find", "all"}).str(), "1");

  std::vector<std::string> refused = testing::kRefusedTclCommands;
  // With Tk loaded, send is the only further command refused by name. The photo's write and the
  // canvas's postscript are refused by their words, so the commands of those widgets do not
  // appear. The list is sorted again because the comparison depends on order.
  refused.push_back("::send");
  std::sort(refused.begin(), refused.end());
  EXPECT_EQ(detail::refusedCommands(interp.raw()), refused);
}

}  // namespace interp_window_test
}  // namespace veltora::ui
