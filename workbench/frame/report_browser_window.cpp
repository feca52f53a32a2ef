#include "workbench/frame/report_browser_window.h"

#include <algorithm>
#include <cmath>

#include "core/table/view_text.h"
#include "core/ui/style.h"

namespace veltora::workbench {

using ui::Obj;
using ui::Widget;

namespace {

void writePane(const Widget& pane, const std::string& text) {
  pane.call({"delete", "1.0", "end"});
  pane.call({"insert", "end", text});
}

}  // namespace

ReportBrowserWindow PROGRAM_show_report_window(ui::Interp& interp, const std::string& my_font_ch, table::Table df,
                                               const std::string& report_code_column) {
  // The model first: a missing column opens no window.
  auto model = std::make_shared<const ReportBrowserModel>(std::move(df), report_code_column);

  ReportBrowserWindow browser;
  browser.model = model;
  browser.window = ui::Toplevel::create(ui::mainWindow(interp));
  ui::SETTING_style_UI(browser.window, my_font_ch);
  browser.window.title(std::string(kReportBrowserTitle));
  browser.window.center(1024, 768, ui::Rounding::Down);
  Widget outer = ui::createWidget("ttk::frame", browser.window);
  outer.pack({{"-fill", "both"}, {"-expand", 1}});

  Widget left = ui::createWidget("ttk::frame", outer);
  left.pack({{"-side", "left"}, {"-fill", "y"}});
  Widget scrollbar = ui::createWidget("ttk::scrollbar", left, {{"-orient", "vertical"}});
  scrollbar.pack({{"-side", "right"}, {"-fill", "y"}});
  browser.codeList = ui::Listbox::create(left);
  browser.codeList.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}});
  browser.codeList.configure({{"-yscrollcommand", Obj::list({scrollbar.path(), "set"})}});
  scrollbar.configure({{"-command", Obj::list({browser.codeList.path(), "yview"})}});
  // Every code in one call; the list as wide as its widest code (in widths of a digit of its font,
  // as a list counts its width), 20 the least.
  browser.codeList.setItems(model->codes());
  {
    const table::ValueWidths widths = table::widestValueTexts(model->codes());
    const std::string font = browser.codeList.cget("-font").str();
    const auto measure = [&](const std::string& text) { return interp.call({"font", "measure", font, text}).toInt(); };
    const double digit = static_cast<double>(std::max<long long>(1, measure("0")));
    double widest = widths.beyond;
    for (const std::string& code : widths.texts) widest = std::max(widest, static_cast<double>(measure(code)) / digit);
    constexpr int kLeastWidth = 20;
    const int characters = static_cast<int>(std::ceil(widest)) + 1;
    if (characters > kLeastWidth) browser.codeList.configure({{"-width", characters}});
  }

  Widget right = ui::createWidget("ttk::frame", outer);
  right.pack({{"-side", "right"}, {"-fill", "both"}, {"-expand", 1}});
  ui::ScrolledText text = ui::ScrolledText::create(right, {{"-wrap", "word"}, {"-width", 70}, {"-height", 20}});
  text.frame.pack({{"-fill", "both"}, {"-expand", 1}});
  const Widget pane = text.text;
  browser.pane = pane;

  // Read-only by discarding every key press; the copy keys raise <<Copy>> on their own.
  pane.bind("<Key>", [](const ui::CallbackArgs&) { return std::string("break"); });
  for (const char* copyKey : {"<Control-Key-c>", "<Control-Key-C>"}) {
    pane.bind(copyKey, [pane](const ui::CallbackArgs&) {
      pane.generate("<<Copy>>");
      return std::string("break");
    });
  }
  browser.menu = ui::Menu::create(browser.window);
  browser.menu.addCommand("复制", [pane] { pane.generate("<<Copy>>"); });
  const ui::Menu menu = browser.menu;
  pane.bind(
      "<Button-3>",
      [pane, menu](const ui::CallbackArgs& args) {
        if (!pane.call({"tag", "ranges", "sel"}).elements().empty()) {
          menu.popup(std::stoi(args.at(0)), std::stoi(args.at(1)));
        }
        return std::string();
      },
      {"%X", "%Y"});
  const ui::Listbox list = browser.codeList;
  list.bind("<<ListboxSelect>>", [list, pane, model] {
    const std::vector<int> selected = list.selectedIndices();
    if (selected.empty()) return;
    writePane(pane, model->recordText(static_cast<std::size_t>(selected.front())));
  });

  // The first code, selected by the program (which raises no selection event).
  if (!model->codes().empty()) {
    list.selectIndex(0);
    writePane(pane, model->recordText(0));
  }

  // The copy takes the selection; without one the clipboard keeps what it holds. Tk's own text
  // copy runs after this binding with the same result.
  pane.bind("<<Copy>>", [pane](const ui::CallbackArgs&) {
    std::string selection;
    try {
      selection = pane.interp().call({"selection", "get"}).str();
    } catch (const ui::TclError&) {
      return std::string();  // nothing selected
    }
    ui::clipboardSet(pane.interp(), selection);
    return std::string();
  });
  return browser;
}

}  // namespace veltora::workbench
