/*
 * Builds the window for choosing columns and a stop-word list, and runs the count when the button
 * is pressed. LLM_fenci first makes sure a sheet reader and a segmenter are there, then lays out
 * the widgets and fills them from the table and the workbook's sheet names. The button leads to
 * KeywordToolWindow::on_submit, which reads the chosen sheet and the rules, passes them to
 * workbench::on_submit and gives the result to the host. Host and state are kept as plain
 * pointers, so both must outlive the window.
 */
#include "workbench/tables/keyword_frequency_window.h"

#include <set>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/text/segmenter.h"
#include "core/ui/dialogs.h"
#include "workbench/library/resource_db.h"
#include "workbench/tables/keyword_frequency.h"
#include "workbench/host/tool_windows.h"

namespace veltora::workbench {

using table::Table;
using ui::Obj;
using ui::Widget;

namespace {

constexpr int kFrequencyWindowWidth = 600;
constexpr int kFrequencyWindowHeight = 800;
constexpr std::string_view kListStyle = "Fenci.Treeview";

std::filesystem::path stopWordWorkbook(const WorkbenchState& state) { return state.peizhidir / kStopWordWorkbook; }

}  // namespace

std::vector<std::string> KeywordToolWindow::selectedColumns() const { return selectedColumnNames(list); }

void KeywordToolWindow::on_submit() {
  std::ostream& console = toolConsole(state->console);
  const std::vector<std::string> selected = selectedColumns();
  // Checked before any reading, so an empty selection costs no workbook access.
  if (selected.empty()) {
    ui::dialogs().warning("警告", std::string(kNoColumnWarning));
    return;
  }
  try {
    // "无" gets no special treatment: it is read like any other sheet, so the workbook must contain
    // it.
    const std::string sheetName = stopWordSheetName(stopwords.get());
    const std::filesystem::path workbook = stopWordWorkbook(*state);
    Table sheet;
    try {
      sheet = state->sheetReader.readSheet(state->peizhidir, std::string(kStopWordWorkbook), sheetName);
    } catch (const std::exception& failure) {
      // Rethrown with the workbook path and sheet name so the user sees which list failed; the
      // outer catch reports it and the window stays open.
      throw Error("无法读取停用词库 '" + workbook.string() + "' 的工作表 '" + sheetName + "'：" + platform::describeFailure(failure));
    }
    // Without the resource library the words are not marked.
    std::optional<Table> rules;
    if (state->memory_db) rules = SQL_gettable(state->library(), std::string(kKeywordRuleTable));
    // The qualifier is needed: inside the member function, plain on_submit would find the member,
    // which takes no arguments.
    std::optional<Table> result = workbench::on_submit(*segmenter, df, selected, sheet, rules ? &*rules : nullptr);
    if (!result) {
      ui::dialogs().warning("警告", std::string(kNoColumnWarning));
      return;
    }
    // Shown before the window is destroyed, so a failure here still leaves the user's choices on
    // screen.
    host->PROGRAM_display_df_in_treeview(*result, kPlainMode, df);
    window.destroy();
  } catch (const std::exception& failure) {
    reportCommandFailure(console, "提交失败", failure);
  }
}

std::shared_ptr<KeywordToolWindow> LLM_fenci(Host& host, WorkbenchState& state, const Table& df) {
  return LLM_fenci(host, state, df, []() -> const text::Segmenter& { return programSegmenter(); });
}

std::shared_ptr<KeywordToolWindow> LLM_fenci(Host& host, WorkbenchState& state, const Table& df,
                                             const SegmenterSource& segmenterSource) {
  std::ostream& console = toolConsole(state.console);
  console << keywordToolUsage() << '\n' << std::flush;

  auto tool = std::make_shared<KeywordToolWindow>();
  try {
    if (!state.sheetReader.available()) throw Error("没有工作簿读取模块");
    // Fetched before any widget is created, so a failure returns null with no half-built window to
    // remove.
    tool->segmenter = &segmenterSource();
  } catch (const std::exception& failure) {
    console << kSegmenterMissing << '\n';
    reportCommandFailure(console, "中文分词工具无法打开", failure);
    return nullptr;
  }
  // The tool counts on its own copy, which is also handed to the host as the source table of the
  // result.
  tool->df = df;
  tool->host = &host;
  tool->state = &state;

  ui::Interp& interp = host.interp();
  tool->window = openToolWindow(interp, state.my_font_ch, std::string(kKeywordToolTitle), kFrequencyWindowWidth, kFrequencyWindowHeight);
  const Widget& window = tool->window;

  ui::createWidget("ttk::label", window, {{"-text", "请选择需要分词的列和停用词库："}}).pack({{"-pady", 5}});
  // The button goes in before the frame, so the frame takes only the space left.
  tool->submitButton = ui::createWidget("ttk::button", window, {{"-text", "提交"}});
  // The command holds a shared_ptr to the tool, so the state stays alive while the command exists,
  // even if the caller drops the returned pointer.
  tool->submitButton.setCommand([tool] { tool->on_submit(); });
  tool->submitButton.pack({{"-side", "bottom"}, {"-pady", 10}});
  Widget frame = ui::createWidget("ttk::frame", window);
  frame.pack({{"-fill", "both"}, {"-expand", 1}});

  ui::styleConfigure(interp, std::string(kListStyle), {{"-rowheight", 25}});
  tool->list = ui::Treeview::create(frame, {{"-selectmode", "extended"}, {"-style", std::string(kListStyle)}});
  ui::Treeview& list = tool->list;
  list.setColumns({"Column"});
  list.heading("Column", "Column");
  const std::vector<std::string> columns = df.names();
  for (size_t p = 0; p < columns.size(); ++p) {
    // Row ids come from the position (c0, c1, ...), so they are unique whatever the names are. The
    // name is wrapped in a list because -values expects one: a bare name with a space would be
    // split into two values.
    list.call({"insert", "", "end", "-id", "c" + std::to_string(p), "-values", Obj::list({Obj(columns[p])})});
  }
  Widget scrollbar = ui::createWidget("ttk::scrollbar", frame,
                                      {{"-orient", "vertical"}, {"-command", Obj::list({list.path(), "yview"})}});
  list.configure({{"-yscrollcommand", Obj::list({scrollbar.path(), "set"})}});
  scrollbar.pack({{"-side", "right"}, {"-fill", "y"}});
  list.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}});

  std::vector<std::string> sheets;
  try {
    sheets = state.sheetReader.sheetNames(state.peizhidir, std::string(kStopWordWorkbook));
  } catch (const std::exception& failure) {
    // The tool still opens; without lists only "无" can be chosen, and 提交 reports the workbook.
    console << "读取停用词库失败: " << stopWordWorkbook(state).string() << ": " << platform::describeFailure(failure) << '\n';
  }
  tool->stopwords = ui::Combobox::create(frame, sheets, {{"-state", "readonly"}, {"-width", 15}});
  // Setting the value from code works on a read-only combobox and does not require it to be in the
  // list, so "无" shows even when no sheet names could be read.
  tool->stopwords.set(std::string(kNoStopWords));
  tool->stopwords.pack({{"-side", "top"}, {"-padx", 10}});
  tool->window.fitContent(kFrequencyWindowWidth, kFrequencyWindowHeight);
  return tool;
}

}  // namespace veltora::workbench
