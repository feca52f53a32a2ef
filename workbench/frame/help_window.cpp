/*
 * Builds the help window and ties its topic list to its text pane. The list is filled in the order
 * of helpTopics(), so a selected row number is directly the topic's index. Text reaches the pane
 * through the list's selection event, for the first topic as well as for later clicks. The About
 * box is separate and goes through the dialogs service.
 */
#include "workbench/frame/help_window.h"

#include "core/ui/dialogs.h"
#include "core/ui/style.h"
#include "workbench/frame/about.h"

namespace veltora::workbench {

using ui::Obj;
using ui::Widget;

namespace {

// Replaces the pane's text with the topic of the list's first selected row; nothing without one.
void show_content(const ui::Listbox& list, const Widget& pane) {
  const std::vector<int> selected = list.selectedIndices();
  // With nothing selected the pane keeps the text it already shows.
  if (selected.empty()) return;
  const auto& topics = helpTopics();
  const auto index = static_cast<std::size_t>(selected.front());
  if (index >= topics.size()) return;
  // Index 1.0 is the first character of a Tk text widget. Without this the new topic would be
  // added below the old one.
  pane.call({"delete", "1.0", "end"});
  pane.call({"insert", "end", topics[index].second});
}

}  // namespace

ui::Toplevel HELP_show_help(ui::Interp& interp, const std::string& my_font_ch) {
  ui::Toplevel window = ui::Toplevel::create(ui::mainWindow(interp));
  window.title("帮助文档");
  window.geometry("800x600");
  const ui::StyleColors colors = ui::SETTING_style_UI(window, my_font_ch);
  window.configure({{"-background", colors.bg_color}});
  // A Tcl list keeps a font family with blanks in its name as one element, apart from the size.
  const Obj font = Obj::list({Obj(my_font_ch), Obj(10)});

  Widget left = ui::createWidget("frame", window, {{"-background", colors.frame_color}, {"-width", 200}});
  left.pack({{"-side", "left"}, {"-fill", "y"}, {"-padx", 5}, {"-pady", 5}});
  Widget right = ui::createWidget("frame", window, {{"-background", colors.frame_color}});
  right.pack({{"-side", "right"}, {"-fill", "both"}, {"-expand", 1}, {"-padx", 5}, {"-pady", 5}});

  ui::Listbox list = ui::Listbox::create(left, {{"-font", font},
                                                {"-background", colors.bg_color},
                                                {"-foreground", colors.text_color},
                                                {"-selectbackground", colors.button_color},
                                                {"-selectforeground", "white"}});
  list.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 5}, {"-pady", 5}});
  Widget pane = ui::createWidget("text", right, {{"-wrap", "word"},
                                                 {"-font", font},
                                                 {"-background", colors.bg_color},
                                                 {"-foreground", colors.text_color},
                                                 {"-borderwidth", 0},
                                                 {"-highlightthickness", 0}});
  pane.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 5}, {"-pady", 5}});
  Widget scrollbar = ui::createWidget("ttk::scrollbar", pane, {{"-orient", "vertical"}});
  scrollbar.pack({{"-side", "right"}, {"-fill", "y"}});
  // The link needs both directions: the scrollbar moves the text through yview, and the text
  // reports its visible part through set. Tk appends its own arguments to these command lists.
  scrollbar.configure({{"-command", Obj::list({pane.path(), "yview"})}});
  pane.configure({{"-yscrollcommand", Obj::list({scrollbar.path(), "set"})}});

  std::vector<std::string> titles;
  for (const auto& [title, text] : helpTopics()) titles.push_back(title);
  list.setItems(titles);
  // Captures the two widget handles by value, because the local variables are gone when a later
  // click runs the handler.
  list.bind("<<ListboxSelect>>", [list, pane] { show_content(list, pane); });
  list.selectIndex(0);
  // Tk does not send this event when a program changes the selection, so it is generated here,
  // after the binding exists; otherwise the pane would start empty.
  list.generate("<<ListboxSelect>>");
  return window;
}

void HELP_show_about() { ui::dialogs().info("关于", aboutMessage(LumoInf())); }

}  // namespace veltora::workbench
