// The plotting window's scheme file: the input is the file's text. A scheme that loads is written
// back as the window saves it, and that text must load back to the same choices.
#include <string>

#include "core/platform/error.h"
#include "fuzz/fuzz_support.h"
#include "workbench/charts/plot_scheme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  using workbench::LoadedScheme;
  using workbench::PlotScheme;
  LoadedScheme loaded;
  try {
    loaded = workbench::parseScheme(std::string(bytes(data, size)), "fuzz.json");
  } catch (const Error&) {
    return 0;
  }
  PlotScheme scheme;
  scheme.plot_type = loaded.plot_type.value_or("柱状图");
  scheme.x_values_col = loaded.x_values_col.value_or("(无)");
  scheme.x_label_col = loaded.x_label_col.value_or("(无)");
  scheme.y_values_col = loaded.y_values_col.value_or("(无)");
  scheme.y_label_col = loaded.y_label_col.value_or("(无)");
  scheme.group_col = loaded.group_col.value_or("(无)");
  scheme.legend_visible = loaded.legend_visible.value_or(true);
  scheme.grid_visible = loaded.grid_visible.value_or(false);
  (void)workbench::plotDescription(scheme.plot_type);
  // Texts that are not UTF-8 are written with replacement characters, so only UTF-8 choices must
  // come back unchanged.
  const std::string saved = workbench::schemeText(scheme);
  const LoadedScheme again = workbench::parseScheme(saved);
  check(again.legend_visible == scheme.legend_visible && again.grid_visible == scheme.grid_visible,
        "a saved scheme does not load back to the same switches");
  check(workbench::schemeText(PlotScheme{*again.plot_type, *again.x_values_col, *again.x_label_col,
                                         *again.y_values_col, *again.y_label_col, *again.group_col,
                                         *again.legend_visible, *again.grid_visible}) == saved,
        "a saved scheme does not load back to the same file");
  return 0;
}
