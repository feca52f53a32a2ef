#include <gtest/gtest.h>

#include "core/ui/hover.h"
#include "core/ui/tasks.h"
#include "core/ui/widgets.h"
#include "tests/support/window_manager.h"
#include "window_fixture.h"

namespace veltora::ui {
namespace widgets_window_test {

using WidgetsTest = WindowTest;

TEST_F(WidgetsTest, AWindowWithTableTabsAndMenuAnswersAButtonPress) {
  Toplevel window = Toplevel::create(mainWindow(interp));
  window.title("数据_120000");
  Menu menubar = Menu::create(window);
  Menu fileMenu = Menu::create(menubar);
  int opened = 0;
  fileMenu.addCommand("导入文件", [&opened] { ++opened; });
  fileMenu.addSeparator();
  fileMenu.addCommand("退出", [] {});
  menubar.addCascade("文件", fileMenu);
  window.configure({{"-menu", menubar.path()}});

  Notebook notebook = Notebook::create(window);
  notebook.pack({{"-fill", "both"}, {"-expand", 1}});
  Widget first = createWidget("ttk::frame", notebook);
  Widget second = createWidget("ttk::frame", notebook);
  notebook.add(first, "数据_1");
  notebook.add(second, "数据_2");

  Treeview tree = Treeview::create(second);
  tree.setColumns({"报告编码", "产品名称"});
  tree.pack({{"-fill", "both"}, {"-expand", 1}});
  std::vector<std::string> items;
  items.push_back(tree.insert({"0001", "导管"}));
  items.push_back(tree.insert({"0002", "支架"}));

  std::vector<std::string> selectedRows;
  tree.bind("<<TreeviewSelect>>", [&] {
    for (const auto& item : tree.selection()) selectedRows.push_back(tree.values(item).at(0));
  });
  std::string tabChanged;
  notebook.bind("<<NotebookTabChanged>>", [&] { tabChanged = notebook.tabText(notebook.selected()); });

  Widget button = createWidget("ttk::button", first, {{"-text", "选中第二行"}});
  button.setCommand([&] {
    notebook.select(second);
    tree.select({items[1]});
  });
  button.pack();
  settle();

  button.call({"invoke"});
  settle();
  EXPECT_EQ(notebook.selected(), second.path());
  EXPECT_EQ(tabChanged, "数据_2");
  EXPECT_EQ(tree.selection(), std::vector<std::string>{items[1]});
  EXPECT_EQ(selectedRows, std::vector<std::string>{"0002"});
  EXPECT_EQ(tree.items(), items);

  EXPECT_EQ(fileMenu.entryCount(), 3);
  EXPECT_EQ(fileMenu.entryLabel(0), "导入文件");
  EXPECT_EQ(fileMenu.entryLabel(1), "");
  fileMenu.invoke(0);
  EXPECT_EQ(opened, 1);

  // The tab under a point of the tab row; nothing below the tabs.
  auto index = notebook.indexAt(5, 5);
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(*index, 0);
  EXPECT_EQ(notebook.indexAt(5, notebook.height() - 2), std::nullopt);

  tree.clear();
  EXPECT_TRUE(tree.items().empty());
  notebook.forget(first.path());
  EXPECT_EQ(notebook.tabs(), std::vector<std::string>{second.path()});
}

TEST_F(WidgetsTest, InputWidgetsReadBackWhatWasSet) {
  Toplevel window = Toplevel::create(mainWindow(interp));
  Entry entry = Entry::create(window);
  entry.set("报告编码 {1}");
  EXPECT_EQ(entry.get(), "报告编码 {1}");

  Combobox box = Combobox::create(window, {"器械", "药品", "化妆品"}, {{"-state", "readonly"}});
  box.current(1);
  EXPECT_EQ(box.get(), "药品");
  EXPECT_EQ(box.values().size(), 3u);

  Listbox list = Listbox::create(window, {{"-selectmode", "extended"}});
  list.setItems({"a", "b c", "{d"});
  list.selectIndex(2);
  EXPECT_EQ(list.items(), (std::vector<std::string>{"a", "b c", "{d"}));
  EXPECT_EQ(list.selectedIndices(), std::vector<int>{2});

  Checkbutton check = Checkbutton::create(window, "ROR");
  EXPECT_FALSE(check.checked());
  check.widget.call({"invoke"});
  EXPECT_TRUE(check.checked());
  check.setChecked(false);
  EXPECT_FALSE(check.checked());

  ScrolledText text = ScrolledText::create(window);
  text.append("第一行\n");
  text.append("$x [y]");
  EXPECT_EQ(text.content(), "第一行\n$x [y]");
  text.clear();
  EXPECT_EQ(text.content(), "");

  clipboardSet(interp, "-复制 {内容}");
  EXPECT_EQ(clipboardGet(interp), "-复制 {内容}");
}

// The text segments Tk holds for `text` (what its layout walks through), in order.
std::vector<std::string> textSegments(const Widget& text) {
  std::vector<std::string> segments;
  const std::vector<std::string> dump = text.call({"dump", "-text", "1.0", "end-1c"}).strings();
  for (std::size_t i = 0; i + 2 < dump.size(); i += 3) segments.push_back(dump[i + 1]);
  return segments;
}

TEST_F(WidgetsTest, ALineOfMegabytesIsAppendedWholeAndInOrderInShortSegments) {
  Toplevel window = Toplevel::create(mainWindow(interp));
  ScrolledText text = ScrolledText::create(window, {{"-wrap", "word"}, {"-width", 400}});
  text.frame.pack();
  settle();  // shown: an unmapped text is one pixel wide, a display line per character
  // Past a million characters on the last line, and multi-byte characters across the cuts.
  std::string ascii;
  while (ascii.size() < 1'200'000) ascii += "'A" + std::to_string(ascii.size()) + "', ";
  std::string cjk;
  for (int i = 0; i < 5000; ++i) cjk += "不良事件" + std::to_string(i);
  text.append(ascii);
  text.append(cjk + "\n末行");
  EXPECT_TRUE(text.content() == ascii + cjk + "\n末行");  // not EXPECT_EQ: megabytes in a failure
  const std::vector<std::string> segments = textSegments(text.text);
  EXPECT_GT(segments.size(), 100u);
  for (const std::string& segment : segments) ASSERT_LE(segment.size(), 8192u + 3);
}

// The characters [from, to) of a UTF-8 text.
std::string charRange(const std::string& text, std::size_t from, std::size_t to) {
  std::vector<std::size_t> starts;  // the byte offset of each character, and of the end
  for (std::size_t at = 0; at < text.size(); ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) starts.push_back(at);
  starts.push_back(text.size());
  return text.substr(starts.at(from), starts.at(to) - starts.at(from));
}

// A read-only text holding a line of megabytes: shown from its start in lines Tk lays out in a
// moment, its end reachable, and what is copied (clipboard and PRIMARY selection) or read back is
// the text as it came, without the soft breaks.
TEST_F(WidgetsTest, AReadOnlyTextOfALongLineShowsItWithSoftBreaksThatCopyingLeavesOut) {
  Toplevel window = Toplevel::create(mainWindow(interp));
  ScrolledText area = ScrolledText::create(window, {{"-wrap", "word"}, {"-width", 80}, {"-height", 20}});
  area.frame.pack();
  std::string line = "{'报告编码': [";
  for (int i = 0; line.size() < 1'500'000; ++i) line += "'A" + std::to_string(i) + "', '不良事件" + std::to_string(i) + "', ";
  const std::string content = "首行\n" + line + "]}\n\n末行";
  showReadOnlyText(area.text, content);
  settle();
  EXPECT_EQ(area.text.text("-state"), "disabled");
  EXPECT_EQ(area.text.text("-wrap"), "word");
  EXPECT_TRUE(readOnlyText(area.text) == content);  // not EXPECT_EQ: megabytes in a failure
  const std::string loaded = readOnlyText(area.text, "1.0", "end-1c");  // a long text: its first part
  EXPECT_TRUE(content.compare(0, loaded.size(), loaded) == 0);
  EXPECT_TRUE(readOnlyText(area.text, "1.0", "end") == loaded + "\n");
  // Every line of the widget is short; the soft breaks are newlines of their own tag.
  const long lines = area.text.call({"count", "-lines", "1.0", "end"}).toInt();
  EXPECT_GT(lines, 20);
  for (long l = 1; l <= lines; ++l) {
    ASSERT_LE(area.text.call({"count", "-chars", std::to_string(l) + ".0", std::to_string(l) + ".end"}).toInt(),
              static_cast<long long>(kSoftLineChars))
        << "line " << l;
  }
  EXPECT_EQ(area.text.call({"get", "1.0", "1.end"}).str(), "首行");
  EXPECT_EQ(area.text.call({"index", "@0,0"}).str(), "1.0");  // shown from its start

  // The end is reachable as the keyboard goes there.
  interp.call({"focus", "-force", area.text.path()});
  area.text.generate("<Control-End>");
  settle();
  EXPECT_EQ(area.text.call({"index", "insert"}).str(), area.text.call({"index", "end-1c"}).str());
  EXPECT_FALSE(area.text.call({"bbox", "end-1c"}).elements().empty());
  EXPECT_EQ(area.text.call({"yview"}).elements().at(1).toDouble(), 1.0);

  area.text.generate("<Control-Home>");
  settle();
  EXPECT_EQ(area.text.call({"index", "@0,0"}).str(), "1.0");
  EXPECT_EQ(area.text.call({"get", "1.0", "1.end"}).str(), "首行");

  // A selection across a soft break copies as the text holds it. (Tk reads a clipboard of more
  // than 4,000 bytes back into the same process wrongly, multi-byte characters at its piece borders
  // garbled, whoever put it there: the clipboard is read back on a short selection.)
  const auto chars = [&](const std::string& from, const std::string& to) {
    return static_cast<std::size_t>(area.text.call({"count", "-chars", from, to}).toInt());
  };
  const std::size_t before = chars("1.0", "2.end");  // characters of the text before the break
  const std::string expected = charRange(content, before - 500, before + 500);
  clipboardSet(interp, "之前");
  area.text.generate("<<Copy>>");  // no selection: the clipboard stays
  EXPECT_EQ(clipboardGet(interp), "之前");
  area.text.call({"tag", "add", "sel", "2.end - 500 chars", "3.0 + 500 chars"});
  area.text.generate("<<Copy>>");
  EXPECT_EQ(clipboardGet(interp), expected);
  EXPECT_EQ(interp.call({"selection", "get", "-selection", "PRIMARY"}).str(), expected);
  EXPECT_EQ(interp.call({"selection", "get", "-selection", "PRIMARY", "-type", "UTF8_STRING"}).str(), expected);
  // The whole text, selected as the keyboard selects all: the PRIMARY selection, served in pieces.
  area.text.generate("<<SelectAll>>");
  EXPECT_TRUE(interp.call({"selection", "get", "-selection", "PRIMARY"}).str() == content);
  EXPECT_TRUE(errors.empty());
}

// A read-only text of megabytes is held by the widget only around the view, so that what Tk lays
// out and measures after it is shown is bounded whatever the text's size; the scroll bar, Ctrl+End
// and Ctrl+Home, and scrolling reach every part of the whole text, and what is copied or read back
// is the text as it came.
TEST_F(WidgetsTest, AReadOnlyTextOfMegabytesIsLaidOutOnlyAroundItsView) {
  Toplevel window = Toplevel::create(mainWindow(interp));
  ScrolledText area = ScrolledText::create(window, {{"-wrap", "word"}, {"-width", 80}, {"-height", 20}});
  area.frame.pack();
  std::string longLine = "{'报告编码': [";
  for (int i = 0; longLine.size() < 2'500'000; ++i) longLine += "'A" + std::to_string(i) + "', '不良事件" + std::to_string(i) + "', ";
  std::string shortLines;
  for (int i = 0; i < 40'000; ++i) shortLines += "第" + std::to_string(i) + "行：值" + std::to_string(i * 7) + "\n";
  std::string tail;
  for (int i = 0; tail.size() < 1'500'000; ++i) tail += "B" + std::to_string(i) + "x";
  const std::string content = "首行\n" + longLine + "]}\n\n" + shortLines + tail + "\n末行";
  ASSERT_GT(content.size(), 4 * kWindowedTextBytes);
  showReadOnlyText(area.text, content);
  settle();

  // What the widget holds: a part of the whole, in short lines, at most the window and a line.
  const auto loadedPart = [&] {
    const std::string loaded = readOnlyText(area.text, "1.0", "end-1c");
    EXPECT_LE(area.text.call({"count", "-chars", "1.0", "end"}).toInt(), static_cast<long long>(kWindowBytes + kSoftLineChars));
    const std::size_t at = content.find(loaded);
    EXPECT_NE(at, std::string::npos) << "the widget holds no part of the text";
    return std::pair<std::size_t, std::string>(at, loaded);
  };
  const auto bar = [&] { return area.scrollbar.call({"get"}).elements(); };
  // Tk has measured every line it holds once `sync` returns; what it holds is bounded above.
  const auto measured = [&] {
    area.text.call({"sync"});
    EXPECT_EQ(area.text.call({"pendingsync"}).toInt(), 0);
  };
  EXPECT_EQ(area.text.text("-state"), "disabled");
  EXPECT_TRUE(readOnlyText(area.text) == content);  // not EXPECT_EQ: megabytes in a failure
  EXPECT_EQ(loadedPart().first, 0u);
  EXPECT_EQ(area.text.call({"index", "@0,0"}).str(), "1.0");
  EXPECT_EQ(area.text.call({"get", "1.0", "1.end"}).str(), "首行");
  EXPECT_EQ(bar().at(0).toDouble(), 0.0);
  EXPECT_LT(bar().at(1).toDouble(), 0.01);  // the scroll bar covers the whole text
  measured();

  // Ctrl+End shows the real end.
  interp.call({"focus", "-force", area.text.path()});
  area.text.generate("<Control-End>");
  settle();
  const auto [endAt, endPart] = loadedPart();
  EXPECT_EQ(endAt + endPart.size(), content.size());
  EXPECT_EQ(area.text.call({"get", "end-1c linestart", "end-1c"}).str(), "末行");
  EXPECT_FALSE(area.text.call({"bbox", "end-1c"}).elements().empty());
  EXPECT_EQ(area.text.call({"index", "insert"}).str(), area.text.call({"index", "end-1c"}).str());
  EXPECT_EQ(bar().at(1).toDouble(), 1.0);
  EXPECT_GT(bar().at(0).toDouble(), 0.99);
  measured();

  // Dragging the scroll bar (its command `moveto`) shows the part of the text at that fraction.
  const std::string drag = area.scrollbar.text("-command");
  for (const double fraction : {0.5, 0.1, 0.9, 0.0, 1.0, 0.3}) {
    interp.call({drag, "moveto", fraction});
    settle();
    const auto [at, loaded] = loadedPart();
    const std::size_t top = at + readOnlyText(area.text, "1.0", "@0,0").size();
    EXPECT_NEAR(static_cast<double>(top) / static_cast<double>(content.size()), fraction, 0.01) << fraction;
    EXPECT_NEAR(bar().at(0).toDouble(), fraction, 0.01) << fraction;
  }
  interp.call({drag, "moveto", 0.0});
  settle();
  EXPECT_EQ(loadedPart().first, 0u);
  EXPECT_EQ(area.text.call({"index", "@0,0"}).str(), "1.0");

  // Scrolling on (the scroll bar's arrows, the keys and the wheel scroll the widget) goes on past
  // the part first held, the view moving through the text without a jump.
  std::size_t lastTop = 0;
  for (int step = 0; step < 12; ++step) {
    interp.call({drag, "scroll", 500, "units"});
    settle();
    const auto [at, loaded] = loadedPart();
    const std::size_t top = at + readOnlyText(area.text, "1.0", "@0,0").size();
    ASSERT_GT(top, lastTop) << step;
    ASSERT_LT(top - lastTop, 120'000u) << step;  // 500 display lines of at most 80 characters of 3 bytes
    lastTop = top;
  }
  EXPECT_GT(lastTop, 2 * kWindowBytes);
  for (int step = 0; step < 30; ++step) {
    area.text.generate("<Next>");
    settle(5);
  }
  const std::size_t afterPages = loadedPart().first + readOnlyText(area.text, "1.0", "@0,0").size();
  EXPECT_GT(afterPages, lastTop);
  measured();

  // A selection in the middle of the text, across soft breaks, copies as the text holds it.
  interp.call({drag, "moveto", 0.2});
  settle();
  const auto [at, loaded] = loadedPart();
  area.text.call({"tag", "add", "sel", "@0,0", "@0,0 + 1500 chars"});
  const std::size_t from = at + readOnlyText(area.text, "1.0", "sel.first").size();
  const std::string selected = readOnlyText(area.text, "sel.first", "sel.last");
  EXPECT_EQ(selected, content.substr(from, selected.size()));
  EXPECT_GE(selected.size(), 1500u);
  EXPECT_EQ(interp.call({"selection", "get", "-selection", "PRIMARY", "-type", "UTF8_STRING"}).str(), selected);
  // Loaded again around the view as it moves on, the widget keeps the selection and the cursor.
  area.text.call({"mark", "set", "insert", "sel.last"});
  interp.call({drag, "scroll", 700, "units"});
  settle();
  const auto [movedAt, moved] = loadedPart();
  EXPECT_NE(movedAt, at);  // loaded again
  EXPECT_EQ(movedAt + readOnlyText(area.text, "1.0", "sel.first").size(), from);
  EXPECT_EQ(readOnlyText(area.text, "sel.first", "sel.last"), selected);
  EXPECT_EQ(area.text.call({"index", "insert"}).str(), area.text.call({"index", "sel.last"}).str());

  // Select all (Ctrl+/) selects the whole text, also after the view has moved on.
  area.text.generate("<<SelectAll>>");
  EXPECT_TRUE(interp.call({"selection", "get", "-selection", "PRIMARY"}).str() == content);
  interp.call({drag, "moveto", 0.7});
  settle();
  EXPECT_TRUE(interp.call({"selection", "get", "-selection", "PRIMARY"}).str() == content);
  area.text.call({"tag", "remove", "sel", "1.0", "end"});
  area.text.call({"tag", "add", "sel", "1.0", "1.10"});  // a selection of its own again
  EXPECT_EQ(interp.call({"selection", "get", "-selection", "PRIMARY"}).str(), readOnlyText(area.text, "1.0", "1.10"));

  // A view as tall as what the widget holds (tiny characters on a large screen) settles: it is not
  // loaded again and again.
  const Obj font = area.text.cget("-font");
  area.text.configure({{"-font", Obj::list({"Courier", -2})}, {"-width", 1000}, {"-height", 500}});
  interp.call({drag, "moveto", 0.15});
  settle(300);
  EXPECT_GT(area.text.call({"count", "-displaychars", "@0,0", "@0," + std::to_string(area.text.height())}).toInt(), 100'000);
  EXPECT_TRUE(interp.call({"after", "info"}).elements().empty());
  area.text.configure({{"-font", font}, {"-width", 80}, {"-height", 20}});

  // A short text shown in the same widget afterwards is held whole, the scroll bar wired back.
  showReadOnlyText(area.text, "短\n文本");
  settle();
  EXPECT_EQ(readOnlyText(area.text), "短\n文本");
  EXPECT_EQ(area.scrollbar.call({"cget", "-command"}).strings(), (std::vector<std::string>{area.text.path(), "yview"}));
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(WidgetsTest, WindowsAreCentredAndMayReachPastTheScreen) {
  Toplevel window = Toplevel::create(mainWindow(interp));
  auto [screenWidth, screenHeight] = screenSize(interp);
  window.center(400, 300);
  settle();
  EXPECT_EQ(window.geometry(), centredGeometry(screenWidth, screenHeight, 400, 300, Rounding::Down));
  window.geometry("700x620+162+-10");
  settle();
  EXPECT_EQ(window.geometry(), "700x620+162+-10");
  // Without a window manager the stacking request is only recorded; it must still be accepted.
  EXPECT_NO_THROW(window.topmost(true));
}

TEST_F(WidgetsTest, HoverColoursFollowThePointer) {
  Toplevel window = Toplevel::create(mainWindow(interp));
  Widget button = createWidget("button", window, {{"-text", "工作台"}, {"-background", "steelblue"}});
  button.pack();
  bindHover(button, "steelblue");
  settle();  // Tk delivers events to mapped windows only
  button.generate("<Enter>");
  EXPECT_EQ(button.text("-background"), "lightsteelblue");
  button.generate("<Leave>");
  EXPECT_EQ(button.text("-background"), "steelblue");
}

TEST_F(WidgetsTest, ProgressBarFollowsDoneOverTotalCappedAt100) {
  Toplevel window = Toplevel::create(mainWindow(interp));
  Progressbar bar = Progressbar::create(window);
  const struct {
    double now, all, value;
  } cases[] = {{5, 20, 25.0}, {30, 20, 100.0}, {0, 20, 0.0}, {1, 3, 100.0 / 3}, {-5, 20, -25.0}};
  for (const auto& c : cases) {
    PROGRAM_update_progress_bar(window, bar, c.now, c.all);
    EXPECT_DOUBLE_EQ(bar.value(), c.value);
  }
  bar.setValue(40);
  EXPECT_THROW(PROGRAM_update_progress_bar(window, bar, 1, 0), std::domain_error);
  EXPECT_DOUBLE_EQ(bar.value(), 40);
}


// A tool window opened from the maximised main window opens above it, every time. A window manager
// may stack a new window below the window that has the focus: openbox does so when the new window's
// layer changes (the raise-by-topmost idiom, `-topmost 1` then 0) before the focus has come to it,
// which happened now and then. Here the focus goes back to the main window before the layer changes,
// so the window manager puts the tool window below the main window every time.
TEST_F(WidgetsTest, AToolWindowOpensAboveTheMaximisedMainWindowThatAskedForIt) {
  if (!veltora::testing::windowManagerRuns(interp)) GTEST_SKIP() << "no window manager on the display";
  Toplevel main(mainWindow(interp));
  main.geometry("800x600+0+0");
  Widget button = createWidget("button", main, {{"-text", "数据清洗工具"}});
  button.pack({{"-padx", 40}, {"-pady", 40}});
  interp.call({"wm", "attributes", ".", "-zoomed", 1});
  ASSERT_TRUE(veltora::testing::waitForWindows(interp, [&] { return interp.call({"winfo", "viewable", "."}).toBool(); }));
  veltora::testing::waitForWindows(interp, [] { return false; }, std::chrono::milliseconds(300));
  std::string opened;
  button.setCommand([&] {
    Toplevel tool = Toplevel::create(main);
    tool.title("数据清洗工具");
    tool.geometry("600x400+100+100");
    createWidget("ttk::label", tool, {{"-text", "请选择要操作的列:"}}).pack();
    tool.fitContent(600, 400);  // lays out and maps the window
    tool.raise();
    tool.topmost(true);
    interp.call({"focus", "-force", "."});
    tool.topmost(false);
    opened = tool.path();
  });
  int below = 0;
  for (int attempt = 0; attempt < 11; ++attempt) {
    opened.clear();
    interp.call({"focus", "-force", "."});
    for (const char* event : {"<Enter>", "<ButtonPress-1>", "<ButtonRelease-1>"})
      interp.call({"event", "generate", button.path(), event, "-x", 5, "-y", 5, "-when", "tail"});
    ASSERT_TRUE(veltora::testing::waitForWindows(
        interp, [&] { return !opened.empty() && interp.call({"winfo", "viewable", opened}).toBool(); }));
    veltora::testing::waitForWindows(interp, [] { return false; }, std::chrono::milliseconds(400));
    const std::vector<std::string> order = interp.call({"wm", "stackorder", "."}).strings();
    if (!interp.call({"wm", "stackorder", opened, "isabove", "."}).toBool()) ++below;
    EXPECT_EQ(order.back(), opened) << "attempt " << attempt;
    interp.call({"destroy", opened});
    interp.call({"update"});
  }
  EXPECT_EQ(below, 0) << "of 11 tool windows";
  EXPECT_TRUE(errors.empty());
}

}  // namespace widgets_window_test
}  // namespace veltora::ui
