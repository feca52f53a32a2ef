/*
 * Builds the manager's window on one tok.xml and ties its buttons to one shared state.
 * LLM_edit_xml first gets past what can fail (the endpoint settings, a missing file, a file that
 * does not parse) and only then creates widgets. A handler that changes the list reads the form or
 * the selection, lets ModelManagerModel change the file, refills the list from its rows and then
 * shows the outcome. A test call is planned on the GUI thread, sent on a worker and ends in
 * showTestResult. Handlers reach the state through weak pointers; the window's destruction hook
 * holds the strong one.
 */
#include "workbench/assist/models/model_manager_window.h"

#include <algorithm>
#include <array>
#include <iostream>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/table/view_text.h"
#include "core/text/unicode.h"
#include "core/ui/dialogs.h"
#include "core/ui/input_hold.h"
#include "core/ui/style.h"
#include "core/ui/waiting.h"
#include "workbench/assist/models/model_manager.h"
#include "workbench/assist/models/model_wait_window.h"
#include "workbench/assist/models/tok_file.h"

namespace veltora::assist {

namespace fs = std::filesystem;
using ui::Options;
using ui::Widget;

namespace {

constexpr int kWidth = 950;
constexpr int kHeight = 750;

// The columns of the model list, with the widths they open with.
struct ListColumn {
  const char* id;
  const char* heading;
  int width;
};
// The order must match the values refill() builds for a row, because it pairs widths and ids with
// them by index.
constexpr std::array<ListColumn, 4> kListColumns = {
    {{"name", "名称", 180}, {"url", "API URL", 280}, {"model", "模型", 180}, {"api_key", "API Key", 200}}};

// The family asked for, or the installed CJK font when it is missing.
std::string installedOr(const std::string& family) {
  const ui::FontCatalog catalog = ui::systemFontCatalog();
  return catalog.installed(family) ? family : std::string("Noto Sans CJK SC");
}

// Only an empty name is replaced; a family the caller gives is passed on without a look at the
// font catalog.
std::string holvaneFont(const std::string& given) { return given.empty() ? installedOr("微软雅黑") : given; }

// The window's state; lives as long as the window.
struct ManagerWindow {
  // Reads the file while the state is being built, so a file that cannot be read throws before any
  // window exists.
  ModelManagerModel model;
  ModelManagerOptions options;
  ui::Toplevel window;
  ui::Entry nameEntry, urlEntry, modelEntry, keyEntry;
  ui::Treeview list;
  Widget prompt;
  Widget stopButton, waitLine;
  // Set once the test button, the stop and the line exist. test() and the stop's handler use it
  // without a null check, so it must be in place before the window handles events.
  std::unique_ptr<ui::WaitingRequest> wait;  // the test call waiting for its answer

  explicit ManagerWindow(fs::path file) : model(std::move(file)) {}

  std::ostream& console() const { return options.console ? *options.console : std::cout; }
  bool holvane() const { return options.look.kind == ModelManagerLook::Kind::Holvane; }

  ModelForm form() const { return {nameEntry.get(), urlEntry.get(), modelEntry.get(), keyEntry.get()}; }
  // Turns the list's selection into an index into model.rows(). refill() inserts one item per row
  // in the same order, so the item's position is the row's index: with items a, b, c and b chosen,
  // the result is 1.
  std::optional<std::size_t> selected() const {
    const std::vector<std::string> chosen = list.selection();
    if (chosen.empty()) return std::nullopt;
    const std::vector<std::string> items = list.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i] == chosen.front()) return i;
    }
    return std::nullopt;
  }
  // Rebuilds the whole list, so the old items and the selection on them are gone. A caller that
  // wants a row to stay selected has to select it again, as modify() does.
  void refill() {
    list.clear();
    std::vector<std::vector<std::string>> columns(kListColumns.size());
    for (const ManagerRow& row : model.rows()) {
      // The list gets the mask, not the key; the key itself is read when a row is loaded into the
      // form.
      const std::vector<std::string> values = {row.name, row.url, row.model, row.keyMask};
      list.insert(values);
      for (std::size_t k = 0; k < values.size(); ++k) columns[k].push_back(values[k]);
    }
    // A column at least as wide as the addresses, numbers and codes it shows (an address with a
    // port), its own width the least; the list does not narrow it below their room when it
    // stretches.
    for (std::size_t k = 0; k < columns.size(); ++k) {
      // For the URL column, which opens at 280: if its texts need 340, both the least width and
      // the width become 340; if they need 90, the least is 90 and the width stays 280. The 20 is
      // the floor when the texts need almost no room.
      const int needed = list.widthFor(table::widestValueTexts(columns[k]), 0);
      list.column(kListColumns[k].id,
                  {{"-minwidth", std::max(needed, 20)}, {"-width", std::max(needed, kListColumns[k].width)}});
    }
  }
  // Shows the outcome; an error also goes to the console when it is a failed save.
  bool report(const ManagerOutcome& outcome) const {
    if (outcome.kind == ManagerOutcome::Kind::Error) {
      // rfind with position 0 tests only the start of the text. The model's wording for a failed
      // save must keep this prefix, or the console line is lost.
      if (outcome.text.rfind("保存模型列表失败", 0) == 0) console() << outcome.text << std::endl;
      ui::dialogs().error("错误", outcome.text);
      return false;
    }
    // Kind::None shows no box and still returns true.
    if (outcome.kind == ManagerOutcome::Kind::Success) ui::dialogs().info("成功", outcome.text);
    return true;
  }

  // The form is emptied only after a success, so after an error the typed text stays and can be
  // corrected. The list is refilled before the box opens and already shows the new row behind it.
  void add() {
    const ManagerOutcome outcome = model.add(form());
    if (outcome.kind == ManagerOutcome::Kind::Success) {
      refill();
      for (ui::Entry* entry : {&nameEntry, &urlEntry, &modelEntry, &keyEntry}) entry->set("");
    }
    report(outcome);
  }
  void modify() {
    const std::optional<std::size_t> row = selected();
    const ManagerOutcome outcome = model.modify(row, form());
    if (outcome.kind == ManagerOutcome::Kind::Success) {
      refill();
      // refill() gave the rows new items, so the changed one is found again by its position. This
      // relies on a successful change having had a selection and leaving the entry at its place.
      list.select({list.items().at(*row)});
    }
    report(outcome);
  }
  void remove() {
    const std::optional<std::size_t> row = selected();
    // The check returns either an error or, in the same type, the text of the question. With
    // nothing selected it is an error, so past this block `row` holds a value.
    const ManagerOutcome check = model.checkDelete(row);
    if (check.kind == ManagerOutcome::Kind::Error) {
      report(check);
      return;
    }
    if (!ui::dialogs().askYesNo("确认", check.text)) return;
    const ManagerOutcome outcome = model.remove(*row);
    if (outcome.kind == ManagerOutcome::Kind::Success) refill();
    report(outcome);
  }
  void loadSelected() {
    const std::optional<std::size_t> row = selected();
    // A double click while nothing is selected leaves the form as it was.
    if (!row) return;
    const ManagerRow& shown = model.rows()[*row];
    nameEntry.set(shown.name);
    urlEntry.set(shown.url);
    modelEntry.set(shown.model);
    // The row knows only the mask, so the key comes from the file at this moment. When the file or
    // the entry lacks one, the field is emptied rather than left with the key of a row loaded
    // earlier.
    keyEntry.set(model.storedKey(*row));
  }
  // The test call: the checks here, the request on a worker while the window stays live.
  void test() {
    std::optional<std::string> name;
    if (const std::optional<std::size_t> row = selected()) name = model.rows()[*row].name;
    // A Tk text widget keeps a newline of its own at the end; "end-1c" leaves it out, so an empty
    // box gives "".
    const std::string question = prompt.call({"get", "1.0", "end-1c"}).str();
    TestCallPlan plan = planTestCall(model.file(), name, question);
    // A refused check carries no request; its error is shown at once and no worker starts.
    if (!plan.request) {
      showTestResult(plan.checked);
      return;
    }
    std::shared_ptr<platform::HttpClient> client = options.client;
    if (!client) client = platform::makeHttpClient();
    // The work runs off the GUI thread, so it captures only the client and the plan and touches no
    // widget. Its shared pointer keeps the client alive for as long as the work exists. The second
    // function uses the window's state and shows the result.
    wait->start<TestCallResult>(
        [client, plan = std::move(plan)](ui::WaitWork& work) { return sendTestCall(*client, plan, &work.cancel()); },
        [this](TestCallResult& result) { showTestResult(result); });
  }
  void showTestResult(const TestCallResult& result) const {
    if (!result.ok) {
      ui::dialogs().error("错误", result.error);
      // Only errors that begin with one of these three texts also go to the console; the others
      // appear in the box alone. The prefixes must follow the wording of the test call.
      const bool sent = result.error.rfind("请求失败", 0) == 0 || result.error.rfind("未获取到", 0) == 0 ||
                        result.error.rfind("处理返回结果", 0) == 0;
      if (sent) console() << result.error << std::endl;
      return;
    }
    if (!result.note.empty()) console() << result.note << std::endl;
    // Written before the answer is shown, so it stands on the console even when showAnswer throws
    // or is not set.
    console() << "模型 " << result.modelId << " 的测试结果：" << std::endl << result.answer << std::endl;
    try {
      if (options.showAnswer) options.showAnswer(result.answer);
    } catch (const std::exception& error) {
      // showAnswer is the caller's code; an exception from it becomes a box and a console line
      // here instead of leaving the callback.
      const std::string text = std::string("处理返回结果时出错：") + platform::describeFailure(error);
      ui::dialogs().error("错误", text);
      console() << text << std::endl;
    }
  }
};

// The ttk frame takes its padding as one string and its colors from the style, while the classic
// one needs -padx, -pady and colors of its own. Both come to 15 pixels at the sides and 10 above
// and below.
Options frameOptions(const ManagerWindow& state, const std::string& title) {
  if (!state.holvane()) return {{"-text", title}, {"-padding", "15 10"}};
  const std::string font = state.options.look.fontFamily;
  return {{"-text", title}, {"-bg", "steelblue"}, {"-fg", "snow"}, {"-font", ui::Obj::list({font, 12, "bold"})},
          {"-padx", 15}, {"-pady", 10}};
}

Widget makeFrame(const ManagerWindow& state, const Widget& parent, const std::string& title) {
  return ui::createWidget(state.holvane() ? "labelframe" : "ttk::labelframe", parent, frameOptions(state, title));
}

Widget makeLabel(const ManagerWindow& state, const Widget& parent, const std::string& text) {
  if (!state.holvane()) return ui::createWidget("ttk::label", parent, {{"-text", text}});
  return ui::createWidget("label", parent,
                          {{"-text", text}, {"-bg", "steelblue"}, {"-fg", "snow"},
                           {"-font", ui::Obj::list({state.options.look.fontFamily, 11})}});
}

// With `secret`, Tk draws an asterisk for each character, but get() still returns the typed text,
// which form() relies on.
ui::Entry makeEntry(const ManagerWindow& state, const Widget& parent, bool secret) {
  Options options;
  if (secret) options.push_back({"-show", "*"});
  if (!state.holvane()) return ui::Entry::create(parent, options, true);
  options.push_back({"-bg", "#FFFFFF"});
  options.push_back({"-font", ui::Obj::list({state.options.look.fontFamily, 11})});
  return ui::Entry::create(parent, options, false);
}

Widget makeButton(const ManagerWindow& state, const Widget& parent, const std::string& text,
                  std::function<void()> command) {
  Widget button;
  if (!state.holvane()) {
    button = ui::createWidget("ttk::button", parent, {{"-text", text}});
  } else {
    button = ui::createWidget("button", parent,
                              {{"-text", text}, {"-fg", "snow"}, {"-bg", "steelblue"},
                               {"-font", ui::Obj::list({state.options.look.fontFamily, 11})},
                               {"-relief", "groove"}, {"-activebackground", "lightsteelblue"}});
    // The handlers hold their own copy of the widget handle, since the local one is gone when the
    // function returns.
    button.bind("<Enter>", [button] { button.configure({{"-bg", "lightsteelblue"}}); });
    button.bind("<Leave>", [button] { button.configure({{"-bg", "steelblue"}}); });
  }
  button.setCommand(std::move(command));
  return button;
}

}  // namespace

// Counts decoded characters, not bytes: decodeUtf8 moves `offset` past one character and the bytes
// from `start` up to it are copied together, so the cut does not split one. Of 600 Chinese
// characters of three bytes each, the first 500 stay, 1500 bytes. A shorter answer is copied whole
// and gets the dots too.
std::string holvaneTestAnswerText(const std::string& answer) {
  std::string head;
  std::size_t offset = 0;
  for (int count = 0; count < 500 && offset < answer.size(); ++count) {
    const std::size_t start = offset;
    text::decodeUtf8(answer, offset);
    head.append(answer, start, offset - start);
  }
  return "测试成功！\n\n" + head + "...";
}

ui::Toplevel LLM_edit_xml(ui::Interp& interp, const fs::path& file_path, const ModelManagerOptions& options) {
  std::ostream& console = options.console ? *options.console : std::cout;
  std::shared_ptr<ManagerWindow> state;
  // Every failure here opens no window and is said in a box over the window that asked.
  try {
    // Called only for its exception: settings that cannot be read stop the opening here, before a
    // file is created.
    modelSettingsFor(file_path);
    std::error_code missing;
    if (!fs::exists(file_path, missing)) {
      ui::dialogs().info("提示", "文件未找到，将创建新配置文件！");
      // Must come before the state is built, whose constructor reads the file.
      writeDefaultTok(file_path, TokDefault::Manager);
    }
    state = std::make_shared<ManagerWindow>(file_path);
  } catch (const std::exception& error) {
    const std::string cause = platform::describeFailure(error);
    console << cause << std::endl;
    // Only a TokError with `malformed` set gets the extra first line; for any other exception the
    // cast gives null or the flag is false, and the box shows the cause alone.
    const auto* tok = dynamic_cast<const TokError*>(&error);
    ui::dialogs().error("错误", tok && tok->malformed ? "XML文件格式错误！\n" + cause : cause, options.parent);
    return {};
  }
  state->options = options;
  // Resolved in the state's copy of the options, which the make functions below read, so it has to
  // happen before the first of them is called.
  if (state->holvane()) state->options.look.fontFamily = holvaneFont(options.look.fontFamily);

  const ui::Widget owner = options.parent.empty() ? ui::mainWindow(interp) : ui::Widget(interp, options.parent);
  ui::Toplevel window = ui::Toplevel::create(owner);
  state->window = window;
  // Filled only for the workbench look; the later uses of it are therefore behind a check of
  // holvane().
  ui::StyleColors colors;
  if (state->holvane()) {
    window.configure({{"-bg", "steelblue"}});
  } else {
    colors = ui::SETTING_style_UI(window, options.look.fontFamily);
  }
  window.title("API管理器 v1.1");
  window.center(kWidth, kHeight, ui::Rounding::Down);
  interp.call({"wm", "minsize", window.path(), 800, 650});
  interp.call({"grid", "columnconfigure", window.path(), 0, "-weight", 1});
  // Rows 2 and 4, the list and the test prompt, share the spare height equally; the form and the
  // buttons have no weight and keep their own.
  interp.call({"grid", "rowconfigure", window.path(), 2, "-weight", 1});
  interp.call({"grid", "rowconfigure", window.path(), 4, "-weight", 1});

  Widget formFrame = makeFrame(*state, window, " 模型信息 ");
  formFrame.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 15}, {"-pady", ui::Obj::list({15, 10})}});
  const std::vector<std::string> labels = {"名称*", "API URL*", "模型*", "API Key*"};
  // Same order as `labels`, so one index picks the caption and the field it belongs to. Index 3 is
  // the key, hence the masked entry.
  ui::Entry* entries[] = {&state->nameEntry, &state->urlEntry, &state->modelEntry, &state->keyEntry};
  for (int c = 0; c < 4; ++c) {
    interp.call({"grid", "columnconfigure", formFrame.path(), c, "-weight", 1, "-uniform", "form"});
    makeLabel(*state, formFrame, labels[c]).grid({{"-row", 0}, {"-column", c}, {"-sticky", "w"}, {"-padx", 5}, {"-pady", 2}});
    *entries[c] = makeEntry(*state, formFrame, c == 3);
    entries[c]->grid({{"-row", 1}, {"-column", c}, {"-sticky", "ew"}, {"-padx", 5}, {"-pady", 5}});
  }

  Widget listFrame = makeFrame(*state, window, " 模型列表 ");
  listFrame.grid({{"-row", 2}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", 15}, {"-pady", 10}});
  interp.call({"grid", "columnconfigure", listFrame.path(), 0, "-weight", 1});
  interp.call({"grid", "rowconfigure", listFrame.path(), 0, "-weight", 1});
  // "browse" lets at most one item be selected, which is why selected() looks only at the first.
  state->list = ui::Treeview::create(listFrame, {{"-selectmode", "browse"}});
  std::vector<std::string> ids;
  for (const ListColumn& column : kListColumns) ids.push_back(column.id);
  state->list.setColumns(ids);
  for (std::size_t i = 0; i < kListColumns.size(); ++i) {
    const ListColumn& column = kListColumns[i];
    state->list.heading(column.id, column.heading);
    state->list.call({"heading", column.id, "-anchor", "w"});
    // The name column keeps its width; the other three share the spare room. refill() later
    // replaces these widths where the texts need more.
    state->list.column(column.id, {{"-width", column.width}, {"-anchor", "w"}, {"-stretch", i == 0 ? 0 : 1}});
  }
  state->list.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  Widget vertical = ui::createWidget("ttk::scrollbar", listFrame, {{"-orient", "vertical"}});
  Widget horizontal = ui::createWidget("ttk::scrollbar", listFrame, {{"-orient", "horizontal"}});
  vertical.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  horizontal.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "ew"}});
  // Each pair is linked both ways: the list reports its visible range to the bar through "set",
  // and the bar moves the list through "yview" or "xview".
  state->list.configure({{"-yscrollcommand", ui::Obj::list({vertical.path(), "set"})},
                         {"-xscrollcommand", ui::Obj::list({horizontal.path(), "set"})}});
  vertical.configure({{"-command", ui::Obj::list({state->list.path(), "yview"})}});
  horizontal.configure({{"-command", ui::Obj::list({state->list.path(), "xview"})}});

  Widget buttons = state->holvane() ? ui::createWidget("frame", window, {{"-bg", "steelblue"}})
                                    : ui::createWidget("ttk::frame", window);
  buttons.grid({{"-row", 3}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", ui::Obj::list({5, 15})}});
  std::weak_ptr<ManagerWindow> weak = state;
  // Wraps a method of the state as a command. An event that comes after the state is gone does
  // nothing, and while the method runs `alive` keeps the state in being, even if the window closes
  // during a dialog it opened.
  const auto handler = [weak](void (ManagerWindow::*method)()) {
    return [weak, method] {
      if (auto alive = weak.lock()) ((*alive).*method)();
    };
  };
  // The test button must stay last: the loop overwrites `testButton` each time, and the one left
  // at the end is handed to modelWait as the trigger.
  const std::vector<std::pair<std::string, void (ManagerWindow::*)()>> commands = {
      {"新增模型", &ManagerWindow::add}, {"删除模型", &ManagerWindow::remove},
      {"修改模型", &ManagerWindow::modify}, {"测试模型", &ManagerWindow::test}};
  Widget testButton;
  for (int c = 0; c < 4; ++c) {
    interp.call({"grid", "columnconfigure", buttons.path(), c, "-weight", 1, "-uniform", "buttons"});
    Widget button = makeButton(*state, buttons, commands[c].first, handler(commands[c].second));
    button.grid({{"-row", 0}, {"-column", c}, {"-padx", 10}});
    testButton = button;
  }
  // Beside the test call: its stop, and the line that says it waits for the answer.
  state->stopButton = makeButton(*state, buttons, "停止", [weak] {
    if (auto alive = weak.lock()) alive->wait->stop();
  });
  // Nothing can be stopped until a test call runs.
  state->stopButton.configure({{"-state", "disabled"}});
  interp.call({"grid", "columnconfigure", buttons.path(), 4, "-weight", 1, "-uniform", "buttons"});
  state->stopButton.grid({{"-row", 0}, {"-column", 4}, {"-padx", 10}});
  ui::keepLive(state->stopButton);
  state->waitLine = makeLabel(*state, buttons, "");
  // Columns 3 and 4 hold the test button and its stop, so the line sits beneath both.
  state->waitLine.grid({{"-row", 1}, {"-column", 3}, {"-columnspan", 2}, {"-pady", ui::Obj::list({5, 0})}});
  // Needs the three widgets created above. No console is given, as showTestResult writes the
  // console lines itself.
  state->wait = modelWait(interp, testButton, state->stopButton, state->waitLine, nullptr);

  Widget testFrame = makeFrame(*state, window, " 模型测试 ");
  testFrame.grid({{"-row", 4}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", 15}, {"-pady", ui::Obj::list({0, 15})}});
  interp.call({"grid", "columnconfigure", testFrame.path(), 0, "-weight", 1});
  interp.call({"grid", "rowconfigure", testFrame.path(), 1, "-weight", 1});
  makeLabel(*state, testFrame, "测试提示词:").grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-padx", 5}, {"-pady", 5}});
  const std::string textColor = state->holvane() ? "black" : colors.text_color;
  state->prompt = ui::createWidget(
      "text", testFrame,
      {{"-height", 8}, {"-wrap", "word"},
       {"-font", ui::Obj::list({state->holvane() ? state->options.look.fontFamily : installedOr("Microsoft YaHei"), 9})},
       {"-bg", state->holvane() ? "#FFFFFF" : "white"}, {"-fg", textColor}, {"-insertbackground", textColor},
       {"-selectbackground", state->holvane() ? "lightblue" : colors.highlight_color}, {"-padx", 5}, {"-pady", 5}});
  state->prompt.grid({{"-row", 1}, {"-column", 0}, {"-columnspan", 3}, {"-sticky", "nsew"}, {"-padx", 5}, {"-pady", 5}});
  Widget promptBar = ui::createWidget("ttk::scrollbar", testFrame, {{"-orient", "vertical"}});
  promptBar.grid({{"-row", 1}, {"-column", 3}, {"-sticky", "ns"}});
  state->prompt.configure({{"-yscrollcommand", ui::Obj::list({promptBar.path(), "set"})}});
  promptBar.configure({{"-command", ui::Obj::list({state->prompt.path(), "yview"})}});
  state->prompt.call({"insert", "1.0", std::string(kDefaultTestPrompt)});
  makeLabel(*state, testFrame, "测试结果将显示在控制台")
      .grid({{"-row", 2}, {"-column", 0}, {"-sticky", "w"}, {"-padx", 5}, {"-pady", ui::Obj::list({10, 5})}});

  state->refill();
  state->list.bind("<Double-1>", handler(&ManagerWindow::loadSelected));
  // The empty function exists for its capture: after the return it holds the strong pointer that
  // keeps the state alive until the window is destroyed. Without it the state would end with this
  // function, and the buttons would find their weak pointers expired.
  interp.whenDestroyed(window.path(), [state] {});
  return window;
}

}  // namespace veltora::assist
