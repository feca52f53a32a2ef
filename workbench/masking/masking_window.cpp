/*
 * Connects the masking engine to the screen: a window that masks chosen columns, a one-click run
 * for device reports and a restore from a key file. In both masking paths a table goes through the
 * engine's steps, then out as a workbook with its key file, and reaches the host's display only
 * after both files are written. The window keeps its working table and latest keys as members, and
 * treats maskname.xml as the common source for its two list fields and for name removal. The
 * engine reports failure by throwing; the commands catch this and turn it into console text or
 * message boxes.
 */
#include "workbench/masking/masking_window.h"

#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/text/unicode.h"
#include "core/ui/dialogs.h"
#include "core/ui/save_report.h"
#include "workbench/host/tool_windows.h"

namespace veltora::workbench {

using table::Table;
using ui::Obj;
using ui::Widget;

namespace {

// Tk ends a text widget's content with a line break of its own, so reading up to "end" gives
// "王|李\n" for a field showing "王|李". Callers have to strip it.
std::string fieldText(const Widget& field) { return field.call({"get", "1.0", "end"}).str(); }

void setFieldText(const Widget& field, const std::string& text) {
  field.call({"delete", "1.0", "end"});
  field.call({"insert", "1.0", text});
}

// 报告编码 as text, each cell its text form; a missing cell stays missing.
Table reportCodesAsText(const Table& df) {
  // Done once when the window opens, before any masking step, so the later steps meet the codes as
  // text whatever type the column had. A table without the column passes through as it is.
  if (!df.has("报告编码")) return df;
  const table::Column& codes = df.column("报告编码");
  table::TextColumnBuilder builder;
  builder.reserve(codes.size());
  for (std::size_t row = 0; row < codes.size(); ++row) {
    // Missing is tested first so that such a cell does not turn into a text value.
    if (codes.isMissing(row)) builder.appendMissing();
    else builder.append(codes.text(row));
  }
  Table out = df;
  out.assign("报告编码", builder.finish());
  return out;
}

// Adds ".xlsx" only when the name has no extension at all: "out" becomes "out.xlsx", while
// "out.xls" is kept. The key file's name is derived from the result, so this has to run first.
std::filesystem::path withDefaultExtension(const std::string& chosen) {
  std::filesystem::path path(chosen);
  if (!path.has_extension()) path += ".xlsx";
  return path;
}

}  // namespace

std::shared_ptr<MaskingWindow> CLEAN_DataMaskingApp(Host& host, const Table& df) {
  auto window = std::make_shared<MaskingWindow>();
  window->host = &host;
  window->root = openToolWindow(host.interp(), host.state().my_font_ch, "数据脱敏工具", 600, 800);
  window->data = reportCodesAsText(df);
  std::weak_ptr<MaskingWindow> weak = window;
  // Wraps a member function as a widget callback. The callback holds only a weak handle, so it
  // does not keep the window alive and does nothing once the window is gone; the locked handle
  // keeps the window valid while the action runs.
  const auto command = [weak](void (MaskingWindow::*action)()) {
    return [weak, action] {
      if (auto self = weak.lock()) ((*self).*action)();
    };
  };

  window->frame = ui::createWidget("ttk::frame", window->root);
  window->frame.pack({{"-fill", "both"}, {"-expand", 1}});
  Widget tree_frame = ui::createWidget("ttk::frame", window->frame);
  tree_frame.pack({{"-fill", "both"}, {"-expand", 1}});
  window->tree = ui::Treeview::create(tree_frame, {{"-selectmode", "extended"}, {"-show", "headings"}});
  window->tree.setColumns({"列名"});
  window->tree.heading("列名", "列名");
  window->tree.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}});
  // Bar and tree are linked both ways: dragging the bar calls yview, and scrolling the tree calls
  // set. The commands are built as Tcl lists so that path and subcommand stay separate words.
  Widget tree_scroll = ui::createWidget("ttk::scrollbar", tree_frame,
                                        {{"-orient", "vertical"}, {"-command", Obj::list({window->tree.path(), "yview"})}});
  window->tree.configure({{"-yscrollcommand", Obj::list({tree_scroll.path(), "set"})}});
  tree_scroll.pack({{"-side", "right"}, {"-fill", "y"}});
  window->update_treeview();

  window->progress = ui::Progressbar::create(window->frame, {{"-orient", "horizontal"}, {"-length", 400}, {"-mode", "determinate"}});
  window->progress.setMaximum(100);
  window->progress.pack({{"-pady", 10}});
  ui::createWidget("ttk::label", window->frame, {{"-text", "更多功能:"}}).pack({{"-pady", 5}});
  window->extra_options = ui::Combobox::create(
      window->frame, {std::string(kMaskOptionNone), std::string(kMaskOptionRelated), std::string(kMaskOptionNames)},
      {{"-state", "readonly"}, {"-width", 40}});
  window->extra_options.set(std::string(kMaskOptionNone));
  window->extra_options.pack({{"-pady", 5}});
  window->extra_options.bind("<<ComboboxSelected>>", command(&MaskingWindow::toggle_extra_fields));

  // Builds a labelled, scrollable field, stores the text widget in the given member and returns
  // the frame around it without packing it. Both list fields and the reset button therefore start
  // hidden, which fits the initial option; toggle_extra_fields packs them later.
  const auto listField = [&](const std::string& label, Widget& text) {
    Widget holder = ui::createWidget("ttk::frame", window->frame);
    ui::createWidget("ttk::label", holder, {{"-text", label}}).grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-pady", 5}});
    text = ui::createWidget("text", holder, {{"-height", 5}, {"-width", 50}});
    text.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}});
    Widget scroll = ui::createWidget("ttk::scrollbar", holder, {{"-orient", "vertical"}, {"-command", Obj::list({text.path(), "yview"})}});
    text.configure({{"-yscrollcommand", Obj::list({scroll.path(), "set"})}});
    scroll.grid({{"-row", 1}, {"-column", 1}, {"-sticky", "ns"}});
    return holder;
  };
  window->surnames_frame = listField("姓氏（以|隔开）:", window->surnames_text);
  window->keywords_frame = listField("医患识别关键词（以|隔开）:", window->keywords_text);
  window->btn_reset = ui::createWidget("ttk::button", window->frame, {{"-text", "恢复默认值"}});
  window->btn_reset.setCommand(command(&MaskingWindow::reset_to_default));
  window->btn_mask = ui::createWidget("ttk::button", window->frame, {{"-text", "开始脱敏"}});
  window->btn_mask.setCommand([window] { window->mask_data(); });
  window->btn_mask.pack({{"-pady", 10}});
  // Fills the two text widgets, so it can only run after both exist.
  window->init_surnames_and_keywords();
  window->root.fitContent(600, 800);
  return window;
}

std::filesystem::path MaskingWindow::maskNameFile() const { return host->state().csdir / std::string(kMaskNameFile); }

void MaskingWindow::update_treeview() {
  tree.clear();
  // The name is wrapped in a list of one because Tk splits -values into columns: a bare "a b"
  // would show only "a" in the single column.
  for (const std::string& name : data.names()) tree.call({"insert", "", "end", "-values", Obj::list({Obj(name)})});
}

// Tk itself holds the visible state: winfo manager answers "pack" for a packed widget and an empty
// string after pack forget.
bool MaskingWindow::extraFieldsShown() const {
  return root.interp().call({"winfo", "manager", surnames_frame.path()}).str() == "pack";
}

void MaskingWindow::toggle_extra_fields() {
  const bool show = extra_options.get() == kMaskOptionNames;
  // Only widgets in the wrong state are touched, so choosing the same option again changes
  // nothing. Packing appends to the end of the frame, which places these three below the mask
  // button, in this order. Hiding does not destroy the widgets, so typed text survives.
  for (const Widget* widget : {&surnames_frame, &keywords_frame, &btn_reset}) {
    const bool shown = root.interp().call({"winfo", "manager", widget->path()}).str() == "pack";
    if (show && !shown) widget->pack({{"-pady", 10}});
    if (!show && shown) root.interp().call({"pack", "forget", widget->path()});
  }
}

void MaskingWindow::showProgress(double percent) {
  progress.setValue(percent);
  const auto now = std::chrono::steady_clock::now();
  // The engine may report after every row, so redraws are at least 100 ms apart: after one at 0
  // ms, a call at 40 ms only sets the value and one at 100 ms draws. A value of 100 is drawn
  // regardless, so the bar does not stop short of the end.
  if (percent < 100 && now - lastRedraw_ < std::chrono::milliseconds(100)) return;
  lastRedraw_ = now;
  // Handles redraws only, not clicks or keys, so no other command can start from the window in the
  // middle of a run.
  root.interp().call({"update", "idletasks"});
}

void MaskingWindow::mask_data() {
  std::ostream& console = host->console();
  const std::vector<std::string> columns = selectedColumnNames(tree);
  if (columns.empty()) {
    ui::dialogs().warning("提示", "请选择需要脱敏的列！");
    return;
  }
  const std::string option = extra_options.get();
  const auto advance = [this](double percent) { showProgress(percent); };
  try {
    // The steps work on a copy; if one throws, data and mapping_keys keep their former content.
    Table working = data;
    // The names option includes this step too. It has to come before the pseudonyms, because it
    // searches the row for the original value: with 张三 in a chosen column, "张三发热" in another cell
    // becomes "XXX发热". These replacements are not recorded in the keys, so a restore does not undo
    // them.
    if (option == kMaskOptionRelated || option == kMaskOptionNames) {
      progress.setValue(0);
      working = replaceRelatedValues(working, columns, advance);
    }
    if (option == kMaskOptionNames) {
      // What is typed into the two fields counts for this run.
      save_config();
      // Each pass counts from 0 to 100 by itself, so the bar starts again here.
      progress.setValue(0);
      // The lists are read back from the file just saved. A field left empty makes this read
      // throw, which ends the run before the table is replaced.
      working = removeNames(working, readNameLists(maskNameFile()), advance);
    }
    // With true, missing cells of a chosen column get a pseudonym as well, recorded under "NaN"; a
    // restore turns it back into a missing cell.
    MaskedTable masked = pseudonymise(working, columns, true);
    data = std::move(masked.table);
    mapping_keys = std::move(masked.keys);
  } catch (const std::exception& failure) {
    reportCommandFailure(console, "脱敏失败", failure);
    return;
  }
  ui::FileDialogOptions options;
  options.title = "保存脱敏后的文件";
  options.fileTypes = {{"Excel文件", {"*.xlsx"}}};
  options.defaultExtension = ".xlsx";
  const std::string chosen = ui::dialogs().saveFile(options);
  if (chosen.empty()) return;
  const std::filesystem::path workbook = withDefaultExtension(chosen);
  // For "out.xlsx" this is "masking_keys_out.json" in the same folder. The one-click run uses the
  // other pattern, "out_recovery.json".
  const std::filesystem::path keys = windowKeyFile(workbook);
  io::WriteReport report;
  try {
    report = writeMaskedPair(workbook, keys, data, mapping_keys);
  } catch (const std::exception& failure) {
    reportCommandFailure(console, "保存脱敏文件失败", failure);
    return;
  }
  ui::reportSaved(report, "完成", "文件已保存至:\n" + workbook.string() + "\n密钥已保存至:\n" + keys.string(), &console);
  host->PROGRAM_display_df_in_treeview(data);
}

void MaskingWindow::init_surnames_and_keywords() {
  try {
    // An existing file is left alone, so customised lists survive reopening the window. A failure
    // here goes to the console only, and the window still opens.
    if (!std::filesystem::exists(maskNameFile())) create_default_maskname_xml();
    update_text_fields_from_xml();
  } catch (const std::exception& failure) {
    host->console() << platform::describeFailure(failure) << '\n';
  }
}

void MaskingWindow::create_default_maskname_xml() { writeMaskNameFile(maskNameFile(), kDefaultSurnames, kDefaultKeywords); }

void MaskingWindow::update_text_fields_from_xml() {
  // Both texts are read before either field changes; if the second read throws, the fields still
  // show their earlier content.
  const std::string surnames = readMaskNameText(maskNameFile(), "surnames");
  const std::string keywords = readMaskNameText(maskNameFile(), "keywords");
  setFieldText(surnames_text, surnames);
  setFieldText(keywords_text, keywords);
}

void MaskingWindow::save_config() {
  // Stripping removes the line break Tk adds, which would otherwise become part of the last list
  // item and of the name pattern.
  writeMaskNameFile(maskNameFile(), text::strip(fieldText(surnames_text)), text::strip(fieldText(keywords_text)));
}

void MaskingWindow::reset_to_default() {
  if (!ui::dialogs().askYesNo("确认操作", "是否要恢复默认值？该操作会导致自定义配置丢失！")) return;
  try {
    // The file is overwritten first and the fields are then filled from it, so they show what a
    // later run will read.
    create_default_maskname_xml();
    update_text_fields_from_xml();
  } catch (const std::exception& failure) {
    reportCommandFailure(host->console(), "恢复默认值失败", failure);
    return;
  }
  ui::dialogs().info("提示", "已恢复默认值！");
}

// ------------------------------------------------------------------------ one-click masking

void CLEAN_data_masking_qixie(Host& host, const Table& df, const std::filesystem::path& programFolder) {
  std::ostream& console = host.console();
  MaskedTable masked;
  try {
    // No progress callback is passed; the run reports through console lines alone.
    masked = maskDeviceReports(df, programFolder, console);
  } catch (const std::exception& failure) {
    reportCommandFailure(console, "医疗器械报告一键脱敏失败", failure);
    return;
  }
  console << "准备保存脱敏文件...\n";
  ui::FileDialogOptions options;
  options.title = "保存脱敏后的文件";
  options.fileTypes = {{"Excel 文件", {"*.xlsx"}}};
  options.defaultExtension = ".xlsx";
  const std::string chosen = ui::dialogs().saveFile(options);
  // An empty name means the dialog was cancelled. The masked table is then dropped and the host
  // goes on showing what it had.
  if (chosen.empty()) {
    console << "用户取消了保存操作\n";
    return;
  }
  const std::filesystem::path output_path = withDefaultExtension(chosen);
  const std::filesystem::path recovery_path = deviceKeyFile(output_path);
  console << "正在保存脱敏数据...\n正在保存恢复文件...\n";
  io::WriteReport report;
  try {
    report = writeMaskedPair(output_path, recovery_path, masked.table, masked.keys);
  } catch (const std::exception& failure) {
    reportCommandFailure(console, "保存脱敏文件失败", failure);
    return;
  }
  console << "脱敏完成!\n脱敏文件: " << output_path.string() << "\n恢复文件: " << recovery_path.string() << '\n';
  ui::reportSaved(report, "成功",
                  "脱敏完成！\n脱敏数据已保存到: " + output_path.string() + "\n恢复文件已保存到: " + recovery_path.string(),
                  &console);
  host.PROGRAM_display_df_in_treeview(masked.table);
}

// ------------------------------------------------------------------------------------ restore

void CLEAN_restore_data(Host& host, const Table& data) {
  ui::FileDialogOptions options;
  options.title = "选择密钥文件";
  options.fileTypes = {{"JSON文件", {"*.json"}}};
  const std::string file = ui::dialogs().openFile(options);
  if (file.empty()) return;
  std::ostream& console = host.console();
  Restoration restored;
  try {
    std::string content;
    try {
      content = platform::readFile(file);
    } catch (const std::exception& failure) {
      // Rethrown as KeyFileError so that an unreadable file ends in the same error box as one with
      // unusable content.
      throw KeyFileError(std::string("密钥文件读取失败:\n") + platform::describeFailure(failure));
    }
    // Checked before parsing, so a file in another encoding gets a message that names it.
    if (!text::isValidUtf8(content)) throw KeyFileError("密钥文件读取失败:\n" + file + " 不是 UTF-8 文本");
    restored = restoreFromKeyText(data, content, file);
  } catch (const KeyFileError& failure) {
    const std::string cause = platform::describeFailure(failure);
    console << cause << '\n';
    ui::dialogs().error("错误", cause);
    return;
  } catch (const std::exception& failure) {
    reportCommandFailure(console, "脱敏恢复失败", failure);
    return;
  }
  // Cells that matched no pseudonym are now empty and do not count as a failure; this line, with
  // its count per column, is where the user learns of them.
  console << restoredLine(restored) << '\n';
  host.PROGRAM_display_df_in_treeview(restored.table);
}

}  // namespace veltora::workbench
