#include "workbench/frame/tab_row.h"

#include <algorithm>

#include "core/ui/interp.h"

namespace veltora::workbench {

using ui::Obj;
using ui::Widget;

namespace {

// What a tab adds to its caption's width: the theme's padding, its border and focus ring, with a
// few pixels to spare so that the notebook never has to squeeze it.
constexpr int kTabChrome = 12;
// Room kept free between the last shown tab and the row's buttons.
constexpr int kGap = 6;
constexpr const char* kChoice = "::veltora_tab_row_choice";

}  // namespace

TabRow::TabRow(const ui::Notebook& notebook) : notebook_(notebook) {
  ui::Interp& interp = notebook.interp();
  const Widget master(interp, interp.call({"winfo", "parent", notebook.path()}).str());
  ui::styleConfigure(interp, "TabRow.TButton", {{"-padding", Obj::list({4, 0})}});
  buttons_ = ui::createWidget("ttk::frame", master);
  const auto button = [this](const std::string& text, std::function<void()> command) {
    Widget made = ui::createWidget("ttk::button", buttons_, {{"-text", text}, {"-style", "TabRow.TButton"}});
    made.setCommand(std::move(command));
    made.pack({{"-side", "left"}});
    return made;
  };
  const auto guarded = [this](void (TabRow::*action)(int), int step) {
    return [this, alive = alive_, action, step] {
      if (*alive) (this->*action)(step);
    };
  };
  button("◀", guarded(&TabRow::selectBeside, -1));
  button("▶", guarded(&TabRow::selectBeside, 1));
  listButton_ = button("标签列表", [this, alive = alive_] {
    if (*alive) postList();
  });
  notebook_.bind("<Configure>", [this, alive = alive_] {
    if (*alive) fit();
  });
}

std::vector<int> TabRow::tabWidths(const std::vector<std::string>& captions) const {
  ui::Interp& interp = notebook_.interp();
  std::string font = ui::styleLookup(interp, "TNotebook.Tab", "-font");
  if (font.empty()) font = ui::styleLookup(interp, ".", "-font");
  if (font.empty()) font = "TkDefaultFont";
  int padding = 0;
  const std::vector<std::string> sides = Obj(ui::styleLookup(interp, "TNotebook.Tab", "-padding")).strings();
  if (!sides.empty()) {
    // One value for all sides, or left top right bottom (right defaulting to left).
    const int left = std::stoi(sides[0]);
    padding = left + (sides.size() >= 3 ? std::stoi(sides[2]) : left);
  }
  std::vector<int> widths;
  widths.reserve(captions.size());
  for (const std::string& caption : captions)
    widths.push_back(static_cast<int>(interp.call({"font", "measure", font, caption}).toInt()) + padding + kTabChrome);
  return widths;
}

void TabRow::fit() {
  if (!notebook_.valid() || !notebook_.exists()) return;
  ui::Interp& interp = notebook_.interp();
  const std::vector<std::string> tabs = notebook_.tabs();
  const int width = notebook_.width();
  if (width <= 1) return;  // not laid out yet: its <Configure> comes
  std::vector<std::string> captions;
  captions.reserve(tabs.size());
  for (const std::string& tab : tabs) captions.push_back(notebook_.tabText(tab));
  const std::vector<int> widths = tabWidths(captions);
  int total = 0;
  for (const int one : widths) total += one;
  const auto show = [&](std::size_t from, std::size_t to) {
    for (std::size_t index = 0; index < tabs.size(); ++index) {
      const bool wanted = index >= from && index <= to;
      const bool hidden = notebook_.call({"tab", tabs[index], "-state"}).str() == "hidden";
      if (wanted && hidden) notebook_.call({"tab", tabs[index], "-state", "normal"});
      if (!wanted && !hidden) notebook_.call({"tab", tabs[index], "-state", "hidden"});
    }
  };
  if (tabs.empty() || total <= width) {
    first_ = 0;
    if (!tabs.empty()) show(0, tabs.size() - 1);
    interp.call({"place", "forget", buttons_.path()});
    return;
  }
  interp.call({"update", "idletasks"});
  const int room = width - static_cast<int>(interp.call({"winfo", "reqwidth", buttons_.path()}).toInt()) - kGap;
  const std::string selectedPath = notebook_.selected();
  const std::size_t selected = static_cast<std::size_t>(
      std::find(tabs.begin(), tabs.end(), selectedPath) - tabs.begin()) % tabs.size();
  // The run from `from` as far as it fits (one tab at least).
  const auto lastFrom = [&](std::size_t from) {
    std::size_t last = from;
    for (int used = widths[from]; last + 1 < tabs.size() && used + widths[last + 1] <= room; used += widths[++last]) {
    }
    return last;
  };
  first_ = std::min({first_, selected, tabs.size() - 1});
  std::size_t last = lastFrom(first_);
  if (selected > last) {
    // The selected tab ends the run.
    first_ = selected;
    for (int used = widths[selected]; first_ > 0 && used + widths[first_ - 1] <= room; used += widths[--first_]) {
    }
    last = lastFrom(first_);
  }
  if (last + 1 == tabs.size()) {
    // Room left after the last tab goes to the tabs before the run.
    int used = 0;
    for (std::size_t index = first_; index <= last; ++index) used += widths[index];
    for (; first_ > 0 && used + widths[first_ - 1] <= room; used += widths[--first_]) {
    }
  }
  show(first_, last);
  interp.call({"place", buttons_.path(), "-in", notebook_.path(), "-relx", 1, "-x", 0, "-y", 0, "-anchor", "ne"});
  interp.call({"raise", buttons_.path()});
}

void TabRow::selectBeside(int step) {
  const std::vector<std::string> tabs = notebook_.tabs();
  const auto at = std::find(tabs.begin(), tabs.end(), notebook_.selected());
  if (at == tabs.end()) return;
  const long target = (at - tabs.begin()) + step;
  if (target < 0 || target >= static_cast<long>(tabs.size())) return;
  notebook_.select(Widget(notebook_.interp(), tabs[static_cast<std::size_t>(target)]));
  fit();
}

void TabRow::postList() {
  ui::Interp& interp = notebook_.interp();
  // A fresh menu each time: the tabs have changed since, and the old one's commands go with it.
  if (list_.valid() && list_.exists()) list_.destroy();
  list_ = ui::Menu::create(buttons_);
  const std::vector<std::string> tabs = notebook_.tabs();
  const std::string selected = notebook_.selected();
  // A list taller than the screen would lose its last entries below the screen's edge: it goes on in
  // further columns instead.
  const int lineHeight = static_cast<int>(interp.call({"font", "metrics", "TkMenuFont", "-linespace"}).toInt()) + 6;
  const int screenHeight = static_cast<int>(interp.call({"winfo", "screenheight", notebook_.path()}).toInt());
  const std::size_t perColumn = static_cast<std::size_t>(std::max(5, (screenHeight - 80) / std::max(1, lineHeight)));
  for (std::size_t index = 0; index < tabs.size(); ++index) {
    if (tabs[index] == selected) interp.call({"set", kChoice, static_cast<int>(index)});
    const std::string command = interp.command(list_.path(), [this, alive = alive_, tab = tabs[index]] {
      if (!*alive || !notebook_.exists() || !notebook_.interp().windowExists(tab)) return;
      notebook_.select(Widget(notebook_.interp(), tab));
      fit();
    });
    list_.call({"add", "radiobutton", "-label", notebook_.tabText(tabs[index]), "-variable", kChoice, "-value",
                static_cast<int>(index), "-command", command, "-columnbreak",
                index > 0 && index % perColumn == 0 ? 1 : 0});
  }
  list_.popup(static_cast<int>(interp.call({"winfo", "rootx", listButton_.path()}).toInt()),
              static_cast<int>(interp.call({"winfo", "rooty", listButton_.path()}).toInt() +
                               interp.call({"winfo", "height", listButton_.path()}).toInt()));
}

}  // namespace veltora::workbench
