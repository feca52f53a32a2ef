// The regression window "回归分析工具" and the propensity-score window "倾向性评分分析工具".
//
// Each holds its own copy of the table it is given, so the caller's table never changes; the
// propensity window's copy receives "propensity_score", "strata" and "weight". A run happens in the
// button's command on the GUI thread; its result table opens as a new tab, and every failure shows
// the error box "错误" with the window kept open. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/host/host.h"

namespace veltora::workbench::rws {

struct RegressionWindow {
  Host* host = nullptr;
  table::Table df;

  ui::Toplevel root;
  ui::Combobox model_combobox, outcome_combobox, exposure_combobox, method_combobox;
  ui::Listbox covariates_listbox;
  ui::Entry maxiter_entry;
  ui::ScrolledText result_text;
  ui::Widget run_button;

  // The button's command: the six choices as the widgets hold them.
  void runFromChoices();
  void run_regression(const std::string& model_type, const std::string& outcome_var, const std::string& exposure_var,
                      const std::vector<std::string>& covariates, const std::string& maxiter,
                      const std::string& method);
};

std::shared_ptr<RegressionWindow> RWS_MultiFactorRegressionGUI(Host& host, const table::Table& df);

struct PropensityWindow {
  Host* host = nullptr;
  table::Table df;  // the window's copy

  ui::Toplevel root_pro;
  ui::Combobox method_combobox, matching_method_combobox, treatment_combobox, outcome_combobox;
  ui::Widget method_frame, matching_method_frame, caliper_frame, num_strata_frame, variables_frame, result_frame,
      run_button;
  std::shared_ptr<ui::Variable> caliper, num_strata;
  ui::Entry caliper_entry, num_strata_entry;
  ui::Listbox covariates_listbox;
  ui::ScrolledText result_text;

  bool shown(const ui::Widget& frame) const;
  void toggle_inputs();
  void run_analysis();
};

std::shared_ptr<PropensityWindow> RWS_PropensityScoreAnalysisGUI(Host& host, const table::Table& df);

}  // namespace veltora::workbench::rws
