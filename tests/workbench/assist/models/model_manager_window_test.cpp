/*
 * Drives the model manager window through Tk itself: a test opens it with LLM_edit_xml, finds its
 * widgets by class and text, invokes them, and then compares the list, the form, tok.xml and the
 * dialogs. The fixture replaces the dialogs with a scripted set, so no box blocks a run and each
 * question can be read back in order. Console output and shown answers are collected through the
 * options handed to the window. Test calls go to a local fake chat service and come back from a
 * worker, so those tests have to run the event loop before they look at a result.
 */
#include "workbench/assist/models/model_manager_window.h"

// GCC 12 reports a false "maybe uninitialized" inside std::variant when a scripted answer is queued.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "core/platform/files.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "tests/support/fake_chat_service.h"
#include "tests/support/model_wait_check.h"
#include "tests/support/temp_folder.h"
#include "workbench/assist/models/tok_file.h"

namespace veltora::assist {
namespace model_manager_window_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using veltora::testing::FakeChatService;
using veltora::testing::TempFolder;
namespace fs = std::filesystem;

// Every widget below `root` of a Tk class, in creation order.
std::vector<ui::Widget> widgetsOf(const ui::Widget& root, const std::string& widgetClass) {
  // Depth first: a match is followed by its own descendants, then by its next sibling. The
  // `.at(0)` and index lookups in the tests rest on this order. `root` itself is not included.
  std::vector<ui::Widget> found;
  for (const ui::Widget& child : root.children()) {
    if (child.widgetClass() == widgetClass) found.push_back(child);
    for (const ui::Widget& inner : widgetsOf(child, widgetClass)) found.push_back(inner);
  }
  return found;
}
// Looks for the themed class first and the classic one second, because the two looks build their
// buttons from different classes. Without a match it records a failure and returns an empty
// widget, so the test runs on to its next use of it.
ui::Widget button(const ui::Widget& root, const std::string& text) {
  for (const char* widgetClass : {"TButton", "Button"}) {
    for (const ui::Widget& candidate : widgetsOf(root, widgetClass)) {
      if (candidate.text("-text") == text) return candidate;
    }
  }
  ADD_FAILURE() << "no button " << text;
  return {};
}

class ManagerWindowTest : public ::testing::Test {
 protected:
  // The body runs after all members are built, so it may use `console` and `script` although they
  // are declared further down. The window keeps a pointer to `console` and a callback holding
  // `this`; both are good only while the fixture lives.
  ManagerWindowTest() {
    previous = ui::installDialogs(script);
    ui::Toplevel(ui::mainWindow(interp)).withdraw();
    options.console = &console;
    options.look.fontFamily = "Noto Sans CJK SC";
    options.showAnswer = [this](const std::string& answer) { shown.push_back(answer); };
  }
  // Dialogs are installed globally, so the earlier ones must come back or the next test would talk
  // to this script.
  ~ManagerWindowTest() override { ui::installDialogs(previous); }

  // Each dialog becomes one line, "kind title: message". The record is not cleared between steps,
  // so an ElementsAre on it checks everything asked since the test began, and `back()` the latest.
  std::vector<std::string> asked() const {
    std::vector<std::string> out;
    for (const auto& question : script->asked()) out.push_back(question.kind + " " + question.title + ": " + question.message);
    return out;
  }
  std::vector<std::vector<std::string>> rows(const ui::Treeview& list) const {
    std::vector<std::vector<std::string>> out;
    for (const std::string& item : list.items()) out.push_back(list.values(item));
    return out;
  }

  ui::Interp interp;
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  std::ostringstream console;
  ModelManagerOptions options;
  std::vector<std::string> shown;
  TempFolder temp;
};

TEST_F(ManagerWindowTest, AddModifyDeleteAndDoubleClick) {
  const auto file = temp / "tok.xml";
  // tok.xml does not exist yet, so opening the window both announces and writes the default list.
  const ui::Toplevel window = LLM_edit_xml(interp, file, options);
  ASSERT_TRUE(window.valid());
  EXPECT_EQ(window.title(), "API管理器 v1.1");
  EXPECT_THAT(asked(), ElementsAre("info 提示: 文件未找到，将创建新配置文件！"));
  const ui::Treeview list(widgetsOf(window, "Treeview").at(0));
  std::vector<ui::Entry> form;
  for (const ui::Widget& entry : widgetsOf(window, "TEntry")) form.emplace_back(entry);
  // The entries are name, URL, model id and key, in that order; the indexes into `form` below
  // depend on it.
  ASSERT_EQ(form.size(), 4u);
  EXPECT_EQ(rows(list)[0], (std::vector<std::string>{"DeepSeek", "https://api.deepseek.com/chat/completions",
                                                     "deepseek-chat", "********"}));

  // The blanks around the name are there to be trimmed: " 本地 " is listed and stored as "本地".
  const std::vector<std::string> typed = {" 本地 ", "http://127.0.0.1:1/v1", "m", "sk-0123456789abcdef"};
  for (std::size_t i = 0; i < 4; ++i) form[i].set(typed[i]);
  button(window, "新增模型").call({"invoke"});
  EXPECT_EQ(rows(list).back(), (std::vector<std::string>{"本地", "http://127.0.0.1:1/v1", "m", "********"}));
  EXPECT_EQ(form[0].get(), "");
  // Read from the file rather than the window: adding a model saves at once, and the real key is
  // stored while the row shows only the mask.
  EXPECT_EQ(loadKey(file, "本地", TokDefault::Manager), "sk-0123456789abcdef");

  // Index 2 is the added row, after the two default entries.
  list.select({list.items().at(2)});
  // Fetches the script bound to the double click and runs it at global level, so no real pointer
  // event over a drawn row is needed. The handler therefore has to work from the selection made
  // just above.
  interp.call({"uplevel", "#0", interp.call({"bind", list.path(), "<Double-1>"})});
  EXPECT_EQ(form[0].get(), "本地");
  EXPECT_EQ(form[3].get(), "sk-0123456789abcdef");
  // The form holds the real key, as `get` has just shown; only its display is starred.
  EXPECT_EQ(form[3].text("-show"), "*");
  form[2].set("m2");
  button(window, "修改模型").call({"invoke"});
  EXPECT_EQ(rows(list)[2][2], "m2");

  // The answer must be queued before the button is invoked, because the yes/no question comes up
  // inside that call.
  script->answer(true);
  button(window, "删除模型").call({"invoke"});
  EXPECT_EQ(list.items().size(), 2u);
  EXPECT_THAT(modelNames(file, TokDefault::Manager), ElementsAre("DeepSeek", "Kimi"));
  EXPECT_THAT(asked(), ElementsAre("info 提示: 文件未找到，将创建新配置文件！", "info 成功: 模型 '本地' 添加成功！",
                                   "info 成功: 模型 '本地' 修改成功！", "yesno 确认: 确定要删除模型 '本地' 吗？",
                                   "info 成功: 模型 '本地' 已删除！"));
  EXPECT_THAT(console.str(), Not(HasSubstr("sk-0123")));
  window.destroy();
}

TEST_F(ManagerWindowTest, TheTestCallShowsTheAnswerAndAMalformedFileOpensNothing) {
  FakeChatService service;
  // The blanks around the answer check trimming: both the callback and the console get "回答" alone.
  service.script({200, FakeChatService::answerBody("  回答  "), {}});
  const auto file = temp / "tok.xml";
  platform::writeFileAtomically(file, "<?xml version='1.0' encoding='utf-8'?>\n<models><model name=\"L\"><url>" +
                                          service.url() + "</url><api_key>sk-test-key</api_key><model>id-1</model></model></models>");
  const ui::Toplevel window = LLM_edit_xml(interp, file, options);
  const ui::Treeview list(widgetsOf(window, "Treeview").at(0));
  button(window, "测试模型").call({"invoke"});
  // Without a selection the test call stops at this box. It is also the only dialog so far, since
  // an existing list opens without the "new file" notice.
  EXPECT_THAT(asked(), ElementsAre("error 错误: 请先选择一个model！"));
  list.select({list.items().at(0)});
  button(window, "测试模型").call({"invoke"});
  // The answer comes from a worker; the window's loop hands it over.
  ASSERT_TRUE(veltora::testing::pumpUntil(interp, [&] { return !shown.empty(); }, std::chrono::seconds(10)));
  EXPECT_THAT(shown, ElementsAre("回答"));
  // The console names the model by its id, "id-1", not by its list name "L".
  EXPECT_EQ(console.str(), "模型 id-1 的测试结果：\n回答\n");
  EXPECT_EQ(service.requests().at(0).header("Authorization"), "Bearer sk-test-key");
  window.destroy();

  // A file that does not parse, and a models.cfg beside it that cannot be read, open nothing; each
  // is said in a box naming the file, and both files keep their bytes.
  platform::writeFileAtomically(file, "<data><model");
  // An invalid window is how the caller learns that nothing was opened.
  EXPECT_FALSE(LLM_edit_xml(interp, file, options).valid());
  EXPECT_THAT(asked().back(), ::testing::StartsWith("error 错误: XML文件格式错误！\n读取 XML 文档 " + file.string() +
                                                    " 失败：不是有效的 XML（第 1 行第 "));
  EXPECT_EQ(platform::readFile(file), "<data><model");
  // With tok.xml gone, opening would normally write a default list; the settings line without "="
  // has to prevent that.
  fs::remove(file);
  platform::writeFileAtomically(file.parent_path() / "models.cfg", "deepseek_url\n");
  EXPECT_FALSE(LLM_edit_xml(interp, file, options).valid());
  EXPECT_THAT(asked().back(), ::testing::StartsWith("error 错误: 模型服务设置无法读取，修好之前不发出模型请求：读取设置文件 " +
                                                    (file.parent_path() / "models.cfg").string() + " 失败：第 1 行："));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ManagerWindowTest, HolvanesLookAndAnswerBox) {
  options.look.kind = ModelManagerLook::Kind::Holvane;
  const ui::Toplevel window = LLM_edit_xml(interp, temp / "tok.xml", options);
  // Options such as `-bg` and `-relief` can be read here because this look uses classic Tk
  // widgets.
  EXPECT_EQ(window.text("-bg"), "steelblue");
  EXPECT_EQ(button(window, "新增模型").text("-relief"), "groove");
  window.destroy();
  // The dots are added even when nothing was cut: ten characters come back whole plus "...", while
  // 600 are cut to 500 plus "...".
  EXPECT_EQ(holvaneTestAnswerText("0123456789"), "测试成功！\n\n0123456789...");
  const std::string long600(600, 'a');
  EXPECT_EQ(holvaneTestAnswerText(long600), "测试成功！\n\n" + std::string(500, 'a') + "...");
}

// A model that takes its time: the manager stays live while the test call waits, in both looks,
// and "停止" beside "测试模型" ends the call at once; the window is then as before the call.
TEST_F(ManagerWindowTest, TheTestCallWaitsOnAWorkerAndItsStopEndsItAtOnce) {
  for (const ModelManagerLook::Kind kind : {ModelManagerLook::Kind::Workbench, ModelManagerLook::Kind::Holvane}) {
    SCOPED_TRACE(kind == ModelManagerLook::Kind::Holvane ? "holvane" : "workbench");
    FakeChatService service;
    // The answer is due long after the stop, so a call that merely waited it out would show up as
    // slow.
    service.answerSlowly(std::chrono::seconds(20), "迟到的回答");
    const auto file = temp / "tok.xml";
    platform::writeFileAtomically(file, "<?xml version='1.0' encoding='utf-8'?>\n<models><model name=\"L\"><url>" +
                                            service.slowUrl() + "</url><api_key>sk-1</api_key><model>m</model></model></models>");
    options.look.kind = kind;
    const ui::Toplevel window = LLM_edit_xml(interp, file, options);
    const ui::Treeview list(widgetsOf(window, "Treeview").at(0));
    list.select({list.items().at(0)});
    const ui::Widget prompt = widgetsOf(window, "Text").at(0);
    // Tk's text widget always ends in a newline of its own; "end-1c" leaves it out.
    const std::string question = prompt.call({"get", "1.0", "end-1c"}).str();
    const ui::Widget stop = button(window, "停止");
    EXPECT_EQ(stop.text("-state"), "disabled");
    // The status line has no text yet to search for, so it is recognised as the empty label
    // sharing a parent with the stop button. Both label classes are tried, to cover both looks.
    ui::Widget line;
    for (const char* labelClass : {"TLabel", "Label"}) {
      for (const ui::Widget& label : widgetsOf(window, labelClass)) {
        if (label.text("-text").empty() && interp.call({"winfo", "parent", label.path()}).str() ==
                                               interp.call({"winfo", "parent", stop.path()}).str())
          line = label;
      }
    }
    ASSERT_TRUE(line.valid());
    veltora::testing::expectLiveWaitAndStop(interp, {button(window, "测试模型"), stop, line, prompt}, service);
    // As before the call: nothing shown, nothing asked, nothing on the console; the selection kept.
    EXPECT_EQ(stop.text("-state"), "disabled");
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(asked().empty());
    EXPECT_EQ(console.str(), "");
    EXPECT_EQ(list.selection(), std::vector<std::string>{list.items().at(0)});
    // The prompt is exactly one "x" longer than before: what was typed during the wait survives
    // the stop.
    EXPECT_EQ(prompt.call({"get", "1.0", "end-1c"}).str(), question + "x");
    window.destroy();
  }
}

}  // namespace model_manager_window_test
}  // namespace veltora::assist
