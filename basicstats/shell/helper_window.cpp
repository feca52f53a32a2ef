/*
 * Builds the read-only text window and picks the font family that the main window uses too. The
 * text is filled while the widget is still editable and disabled last, because a disabled Tk text
 * ignores inserts.
 */
#include "basicstats/shell/helper_window.h"

#include "core/ui/style.h"

namespace veltora::basicstats {

std::string brenvoFontFamily() {
  // Chosen at the first call and kept for the process. If no Chinese family is installed, the
  // requested name is returned anyway and Tk substitutes a font.
  static const std::string family = [] {
    const std::string requested = "微软雅黑";
    const ui::FontCatalog catalog = ui::systemFontCatalog();
    if (catalog.installed(requested)) return requested;
    if (catalog.installed("Noto Sans CJK SC")) return std::string("Noto Sans CJK SC");
    const std::vector<std::string> chinese = catalog.chineseFamilies();
    return chinese.empty() ? requested : chinese.front();
  }();
  return family;
}

ui::Toplevel PROGRAM_helper(ui::Interp& interp, const std::vector<std::string>& mytext) {
  ui::Toplevel window = ui::Toplevel::create(ui::mainWindow(interp));
  window.title("信息查看");
  window.geometry("700x500");

  ui::Widget scrollbar = ui::createWidget("scrollbar", window, {{"-orient", "vertical"}});
  scrollbar.pack({{"-side", "right"}, {"-fill", "y"}});
  // Tk reads a font as a list, so the family is wrapped in one; a bare "Noto Sans CJK SC" would be
  // split at its blanks.
  ui::Widget text = ui::createWidget(
      "text", window,
      {{"-height", 80}, {"-width", 150}, {"-background", "#FFFFFF"},
       {"-font", ui::Obj::list({ui::Obj(brenvoFontFamily())})}});
  text.pack();
  scrollbar.configure({{"-command", ui::Obj::list({text.path(), "yview"})}});
  text.configure({{"-yscrollcommand", ui::Obj::list({scrollbar.path(), "set"})}});

  for (const std::string& line : mytext) {
    text.call({"insert", "end", line});
    text.call({"insert", "end", "\n"});
  }

  ui::Menu menu = ui::Menu::create(text);
  menu.addCommand("复制", [text] { text.generate("<<Copy>>"); });
  // Tk replaces %X and %Y by the pointer's position on the screen, not in the widget.
  text.bind(
      "<Button-3>",
      [menu](const ui::CallbackArgs& args) {
        menu.popup(std::stoi(args.at(0)), std::stoi(args.at(1)));
        return std::string();
      },
      {"%X", "%Y"});
  // Disabled: no typing, pasting or deleting; selecting and copying still work.
  text.configure({{"-state", "disabled"}});
  return window;
}

}  // namespace veltora::basicstats
