#include "workbench/frame/record_viewer.h"

#include <filesystem>

#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "core/ui/style.h"

namespace veltora::workbench {

using table::Cell;
using ui::Widget;

std::string recordViewerText(const table::CellMap& entries) {
  std::string text;
  for (const auto& [key, value] : entries) {
    text += (key.isText() ? key.asText() : table::textForm(key)) + "：" +
            (value.isText() ? value.asText() : table::textForm(value)) + "\n";
  }
  return text;
}

void exportViewerText(const Widget& textWidget, std::ostream& console) {
  const std::string text = ui::readOnlyText(textWidget) + "\n";  // the whole text, as Tk's "1.0" to "end" gives it
  ui::FileDialogOptions options;
  options.title = "保存文件";
  options.initialFile = "output";
  options.defaultExtension = ".txt";
  options.fileTypes = {{"Text file", {"*.txt"}}};
  options.parent = textWidget.path();
  const std::string chosen = ui::dialogs().saveFile(options);
  if (chosen.empty()) return;
  try {
    const std::filesystem::path file = std::filesystem::absolute(platform::pathFromUtf8(chosen));
    platform::writeFileAtomically(file, text);
    ui::dialogs().info("成功", "内容已导出到 " + platform::pathToUtf8(file));
  } catch (const std::exception& failure) {
    console << "导出文本失败：" << platform::describeFailure(failure) << "\n";
  }
}

ui::Toplevel PROGRAM_display_content_in_textbox(ui::Interp& interp, const std::string& my_font_ch,
                                                const Cell& content, std::ostream& console) {
  ui::Toplevel window = ui::Toplevel::create(ui::mainWindow(interp));
  ui::SETTING_style_UI(window, my_font_ch);
  window.title("查看内容");
  window.center(800, 600);
  ui::ScrolledText area = ui::ScrolledText::create(
      window, {{"-width", 80}, {"-height", 40}, {"-background", "#FFFFFF"}, {"-wrap", "word"}});
  area.frame.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 10}});
  // The text goes in read-only with soft line breaks where a line is very long (the dictionary text
  // of a whole table is one line of megabytes), a text of megabytes held by the widget only around
  // the view; copying and the export leave the breaks out.
  switch (content.kind()) {
    case Cell::Kind::Map: ui::showReadOnlyText(area.text, recordViewerText(content.asMap())); break;
    case Cell::Kind::Text: ui::showReadOnlyText(area.text, content.asText()); break;  // no copy of megabytes
    case Cell::Kind::Int:
    case Cell::Kind::Float: ui::showReadOnlyText(area.text, table::textForm(content)); break;
    default:
      ui::dialogs().error("错误", "不支持的内容类型");
      window.destroy();
      return ui::Toplevel();
  }
  const Widget text = area.text;
  std::ostream* out = &console;
  text.bind(
      "<Button-3>",
      [text, out](const ui::CallbackArgs& args) {
        ui::Menu menu = ui::Menu::create(text);
        menu.addCommand("复制", [text] {
          if (!text.call({"tag", "ranges", "sel"}).elements().empty()) text.generate("<<Copy>>");
        });
        menu.addCommand("导出为TXT", [text, out] { exportViewerText(text, *out); });
        menu.popup(std::stoi(args.at(0)), std::stoi(args.at(1)));
        return std::string();
      },
      {"%X", "%Y"});
  // A long text is laid out for display here, within the command, rather than later in the event
  // loop: clicks made while it is laid out are then held like those made during the command.
  interp.updateIdleTasks();
  return window;
}

}  // namespace veltora::workbench
