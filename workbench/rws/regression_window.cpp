/*
 * Builds two tool windows and turns the choices made in each into an analysis run. Each factory
 * fills a shared window struct from top to bottom, and the order of the pack calls is the order of
 * the frames on screen. The run button's command reads the widgets when pressed, hands their
 * contents to a function in rws and, on success, opens the result table through the host. An Error
 * ends in a message box and leaves the choices as they were. The propensity window also shows and
 * hides frames as its two method boxes change, which relies on variables_frame staying packed.
 */
#include "workbench/rws/regression_window.h"

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/ui/dialogs.h"
#include "workbench/host/tool_windows.h"
#include "workbench/rws/propensity.h"
#include "workbench/rws/regression_run.h"

namespace veltora::workbench::rws {

using table::Table;
using ui::Obj;
using ui::Widget;

namespace {

// A classic listbox of the table's columns (selection mode "multiple", 50 × 6) with its scroll bar,
// in row `row` of a grid.
ui::Listbox columnList(const Widget& parent, const std::vector<std::string>& names, int row) {
  // With -exportselection 0 the marked rows stay marked when another widget takes the selection.
  // With Tk's default, picking a value in a combobox could clear the covariates already chosen
  // here.
  ui::Listbox list = ui::Listbox::create(parent, {{"-selectmode", "multiple"}, {"-width", 50}, {"-height", 6},
                                                  {"-exportselection", 0}});
  list.setItems(names);
  list.grid({{"-row", row}, {"-column", 1}, {"-padx", 5}, {"-pady", 5}});
  // Bar and list each get a command that names the other's path, so both must exist first:
  // dragging the bar calls yview on the list, and scrolling the list calls set on the bar.
  Widget scroll = ui::createWidget("scrollbar", parent, {{"-orient", "vertical"}, {"-command", Obj::list({list.path(), "yview"})}});
  list.configure({{"-yscrollcommand", Obj::list({scroll.path(), "set"})}});
  scroll.grid({{"-row", row}, {"-column", 2}, {"-sticky", "ns"}});
  return list;
}

// Turns the selected positions into column names. With nothing selected the result is empty, and
// at() throws for an index outside the items instead of reading past them.
std::vector<std::string> selectedItems(const ui::Listbox& list) {
  const std::vector<std::string> items = list.items();
  std::vector<std::string> out;
  for (int index : list.selectedIndices()) out.push_back(items.at(static_cast<std::size_t>(index)));
  return out;
}

void label(const Widget& parent, const std::string& text, int row) {
  ui::createWidget("ttk::label", parent, {{"-text", text}}).grid({{"-row", row}, {"-column", 0}, {"-padx", 5}, {"-pady", 5}});
}

// Puts an input in column 1, beside the text that label() puts in column 0, so the two calls for
// one input need the same row number.
void place(const Widget& input, int row) { input.grid({{"-row", row}, {"-column", 1}, {"-padx", 5}, {"-pady", 5}}); }

}  // namespace

// ------------------------------------------------------------------------------------ regression

std::shared_ptr<RegressionWindow> RWS_MultiFactorRegressionGUI(Host& host, const Table& df) {
  auto window = std::make_shared<RegressionWindow>();
  RegressionWindow& w = *window;
  w.host = &host;
  w.df = df;
  w.root = openToolWindow(host.interp(), host.state().my_font_ch, "回归分析工具", 800, 700);
  const ui::Options frameSpacing{{"-fill", "x"}, {"-padx", 10}, {"-pady", 5}};

  Widget models = ui::createWidget("ttk::labelframe", w.root, {{"-text", "选择回归模型"}});
  models.pack(frameSpacing);
  label(models, "选择模型类型:", 0);
  w.model_combobox = ui::Combobox::create(models, {"linear", "logistic", "multinomial", "poisson"}, {{"-state", "readonly"}});
  w.model_combobox.current(0);
  place(w.model_combobox, 0);

  Widget variables = ui::createWidget("ttk::labelframe", w.root, {{"-text", "选择变量"}});
  variables.pack(frameSpacing);
  label(variables, "结果变量:", 0);
  // Neither the outcome nor the exposure is preselected, unlike the model and the method, so
  // pressing the button without choosing them ends in the error thrown by rws::run_regression.
  w.outcome_combobox = ui::Combobox::create(variables, df.names(), {{"-state", "readonly"}});
  place(w.outcome_combobox, 0);
  label(variables, "暴露变量:", 1);
  w.exposure_combobox = ui::Combobox::create(variables, df.names(), {{"-state", "readonly"}});
  place(w.exposure_combobox, 1);
  label(variables, "混杂因素:", 2);
  w.covariates_listbox = columnList(variables, df.names(), 2);

  Widget parameters = ui::createWidget("ttk::labelframe", w.root, {{"-text", "参数设置"}});
  parameters.pack(frameSpacing);
  label(parameters, "最大迭代次数 (maxiter):", 0);
  // The iteration count stays text and is handed on as typed; this window does not check it.
  w.maxiter_entry = ui::Entry::create(parameters);
  w.maxiter_entry.set("500");
  place(w.maxiter_entry, 0);
  label(parameters, "优化方法 (method):", 1);
  w.method_combobox = ui::Combobox::create(parameters, {"bfgs", "newton", "lbfgs"}, {{"-state", "readonly"}});
  w.method_combobox.current(0);
  place(w.method_combobox, 1);

  Widget output = ui::createWidget("ttk::labelframe", w.root, {{"-text", "终端输出"}});
  output.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 5}});
  w.result_text = ui::ScrolledText::create(output, {{"-height", 10}});
  w.result_text.frame.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 5}, {"-pady", 5}});
  w.run_button = ui::createWidget("ttk::button", w.root, {{"-text", "运行回归分析"}});
  // The button holds the window for as long as the window lives.
  w.run_button.setCommand([window] { window->runFromChoices(); });
  w.run_button.pack({{"-pady", 10}});
  w.root.fitContent(800, 700);
  return window;
}

void RegressionWindow::runFromChoices() {
  run_regression(model_combobox.get(), outcome_combobox.get(), exposure_combobox.get(), selectedItems(covariates_listbox),
                 maxiter_entry.get(), method_combobox.get());
}

void RegressionWindow::run_regression(const std::string& model_type, const std::string& outcome_var,
                                      const std::string& exposure_var, const std::vector<std::string>& covariates,
                                      const std::string& maxiter, const std::string& method) {
  // Declared before the try because it is used after it. The catch covers the fit alone, not the
  // display of its result.
  RegressionOutcome outcome;
  try {
    // The rws:: prefix is needed: inside this class the member of the same name hides the free
    // function.
    outcome = rws::run_regression(df, {model_type, outcome_var, exposure_var, covariates, maxiter, method});
  } catch (const Error& error) {
    ui::dialogs().error("错误", platform::describeFailure(error));
    // Returning here leaves the text of the last successful run in result_text and opens no tab.
    return;
  }
  result_text.setContent(outcome.runText);
  host->PROGRAM_display_df_in_treeview(outcome.table);
}

// ------------------------------------------------------------------------------------ propensity

std::shared_ptr<PropensityWindow> RWS_PropensityScoreAnalysisGUI(Host& host, const Table& df) {
  auto window = std::make_shared<PropensityWindow>();
  PropensityWindow& w = *window;
  w.host = &host;
  w.df = df;
  ui::Interp& interp = host.interp();
  w.root_pro = openToolWindow(interp, host.state().my_font_ch, "倾向性评分分析工具", 800, 600);
  // The combobox bindings hold the window weakly, so they do not keep it alive, and an event that
  // arrives after it is gone does nothing.
  std::weak_ptr<PropensityWindow> weak = window;
  const auto toggle = [weak] {
    if (auto self = weak.lock()) self->toggle_inputs();
  };
  const ui::Options frameSpacing{{"-fill", "x"}, {"-padx", 10}, {"-pady", 5}};

  w.method_frame = ui::createWidget("ttk::labelframe", w.root_pro, {{"-text", "选择倾向性评分方法"}});
  w.method_frame.pack(frameSpacing);
  label(w.method_frame, "选择方法:", 0);
  w.method_combobox = ui::Combobox::create(w.method_frame, {"匹配", "分层", "逆概率加权"}, {{"-state", "readonly"}});
  place(w.method_combobox, 0);
  w.method_combobox.current(0);
  w.method_combobox.bind("<<ComboboxSelected>>", toggle);

  // Packed at once because the starting method is 匹配. Setting a combobox through current() does
  // not send <<ComboboxSelected>>, so toggle_inputs does not run for the starting choices and this
  // first layout has to match them by hand.
  w.matching_method_frame = ui::createWidget("ttk::labelframe", w.root_pro, {{"-text", "选择匹配方法"}});
  w.matching_method_frame.pack(frameSpacing);
  label(w.matching_method_frame, "选择匹配方法:", 0);
  w.matching_method_combobox =
      ui::Combobox::create(w.matching_method_frame, {"最近邻匹配", "卡钳匹配"}, {{"-state", "readonly"}});
  place(w.matching_method_combobox, 0);
  w.matching_method_combobox.current(0);
  w.matching_method_combobox.bind("<<ComboboxSelected>>", toggle);

  // Created but not packed, as is num_strata_frame below: the starting choices 匹配 and 最近邻匹配 need
  // neither. toggle_inputs packs them on demand.
  w.caliper_frame = ui::createWidget("ttk::labelframe", w.root_pro, {{"-text", "卡钳值（仅用于卡钳匹配）"}});
  // The entry is tied to this variable by name only, so the window keeps the variable object
  // itself; run_analysis reads the typed value back through it.
  w.caliper = std::make_shared<ui::Variable>(interp, Obj(0.2));
  w.caliper_entry = ui::Entry::create(w.caliper_frame, {{"-textvariable", w.caliper->name()}});
  w.caliper_entry.pack({{"-anchor", "w"}});
  w.num_strata_frame = ui::createWidget("ttk::labelframe", w.root_pro, {{"-text", "选择分层数"}});
  w.num_strata = std::make_shared<ui::Variable>(interp, Obj(5));
  w.num_strata_entry = ui::Entry::create(w.num_strata_frame, {{"-textvariable", w.num_strata->name()}});
  w.num_strata_entry.pack({{"-anchor", "w"}});

  // This frame is never unpacked, which lets toggle_inputs use it as the anchor when no later
  // optional frame is visible.
  w.variables_frame = ui::createWidget("ttk::labelframe", w.root_pro, {{"-text", "选择变量"}});
  w.variables_frame.pack(frameSpacing);
  label(w.variables_frame, "处理变量:", 0);
  w.treatment_combobox = ui::Combobox::create(w.variables_frame, df.names(), {{"-state", "readonly"}});
  place(w.treatment_combobox, 0);
  label(w.variables_frame, "结果变量:", 1);
  w.outcome_combobox = ui::Combobox::create(w.variables_frame, df.names(), {{"-state", "readonly"}});
  place(w.outcome_combobox, 1);
  label(w.variables_frame, "混杂因素:", 2);
  w.covariates_listbox = columnList(w.variables_frame, df.names(), 2);

  w.result_frame = ui::createWidget("ttk::labelframe", w.root_pro, {{"-text", "分析结果"}});
  w.result_frame.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 5}});
  w.result_text = ui::ScrolledText::create(w.result_frame, {{"-height", 10}});
  w.result_text.frame.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 5}, {"-pady", 5}});
  w.run_button = ui::createWidget("ttk::button", w.root_pro, {{"-text", "运行倾向性评分分析"}});
  // A strong reference, unlike the bindings above: the button's command is what keeps the window
  // struct alive after the caller drops the returned pointer.
  w.run_button.setCommand([window] { window->run_analysis(); });
  w.run_button.pack({{"-pady", 10}});
  w.root_pro.fitContent(800, 600);
  return window;
}

// Asks Tk which geometry manager holds the frame. The answer is empty for a frame that was never
// packed or was forgotten, so no separate visibility flag can fall out of step.
bool PropensityWindow::shown(const Widget& frame) const {
  return root_pro.interp().call({"winfo", "manager", frame.path()}).str() == "pack";
}

// Brings the three optional frames in line with the two method boxes. Frames already in the wanted
// state are left alone, so repeated calls change nothing.
void PropensityWindow::toggle_inputs() {
  const std::string method = method_combobox.get();
  const bool matching = method == "匹配";
  const bool wantCaliper = matching && matching_method_combobox.get() == "卡钳匹配";
  const bool wantStrata = method == "分层";
  // A frame that is shown again goes back to its place among the frames, in construction order.
  const std::vector<std::pair<Widget, bool>> frames{
      {matching_method_frame, matching}, {caliper_frame, wantCaliper}, {num_strata_frame, wantStrata}};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& [frame, want] = frames[i];
    if (!want) {
      if (shown(frame)) root_pro.interp().call({"pack", "forget", frame.path()});
      continue;
    }
    if (shown(frame)) continue;
    // Looks for the nearest later frame that is still packed. Going from 分层 back to 匹配, the strata
    // frame is still visible when the matching frame is handled, so matching goes before it, and
    // the strata frame is forgotten in its own turn.
    Widget next = variables_frame;
    for (std::size_t j = i + 1; j < frames.size(); ++j) {
      if (shown(frames[j].first)) {
        next = frames[j].first;
        break;
      }
    }
    // The spacing repeats frameSpacing of the factory, so a frame looks the same when it comes
    // back; a change to one needs the other.
    frame.pack({{"-fill", "x"}, {"-padx", 10}, {"-pady", 5}, {"-before", next.path()}});
  }
}

void PropensityWindow::run_analysis() {
  PropensityRequest request;
  request.treatment = treatment_combobox.get();
  request.outcome = outcome_combobox.get();
  request.covariates = selectedItems(covariates_listbox);
  request.method = method_combobox.get();
  request.matchingMethod = matching_method_combobox.get();
  request.caliper = caliper->get().str();
  request.numStrata = num_strata->get().str();
  // Checked before the report exists, so a missing choice leaves the previous output in
  // result_text.
  if (const auto message = missingChoice(request)) {
    ui::dialogs().error("错误", *message);
    return;
  }
  // The callbacks capture this and write straight into result_text, so text can appear while the
  // run is still going. The report is local and must not be kept beyond this call.
  PropensityReport report{[this] { result_text.clear(); },
                          [this](const std::string& text) { result_text.append(text); }};
  Table shown;
  try {
    shown = rws::run_analysis(df, request, report, host->console());
  } catch (const Error& error) {
    const std::string cause = platform::describeFailure(error);
    ui::dialogs().error("错误", std::string("倾向性评分分析失败: ") + cause);
    // The cause is also added below whatever the run had already written, so the output shows how
    // far it got.
    result_text.append(std::string("错误: ") + cause + "\n");
    return;
  }
  host->PROGRAM_display_df_in_treeview(shown);
}

}  // namespace veltora::workbench::rws
