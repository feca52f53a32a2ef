// The chart manager of one plotting window and the chart renderer: a plot request (a chart kind and
// up to five column choices) is checked, its Y column converted to numbers, the table aggregated
// by first-occurrence groups, and one of seven chart kinds drawn on the manager's figure.
//
// Everything here is plain C++ on the chart model (core/chart): no Tk. The window shows the figure
// and turns failures into its error box. A request never changes the manager's table. Errors carry
// the user-facing message (veltora::Error). GUI thread only, like the window that owns it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/chart/figure.h"
#include "core/table/table.h"

namespace veltora::workbench {

inline constexpr std::string_view kRowCountColumn = "-行计数-";
inline constexpr std::string_view kNoColumn = "(无)";
// The chart kinds in the order the kind selector offers them.
const std::vector<std::string>& plotTypes();

// A column choice: no value, or a name (the empty name counts as not given).
using ColumnChoice = std::optional<std::string>;

struct PlotRequest {
  ColumnChoice x_values_col;
  ColumnChoice x_label_col;
  ColumnChoice y_values_col;
  ColumnChoice y_label_col;
  ColumnChoice group_col;
  std::string plot_type = "柱状图";
};

// Converts column `col_name` of `df` to numbers in place: unreadable values become missing; when
// every present value is whole the column holds whole numbers (Int64 without missing values,
// otherwise an object column of whole numbers and missing cells, the nullable integer column),
// else Float64. Returns `df`. Throws Error for an unknown column.
table::Table& convert_column(table::Table& df, const std::string& col_name);

// The values every chart kind reads, after conversion and aggregation.
struct PreparedPlot {
  table::Table df;
  bool aggregated = false;
  bool yWhole = false;  // the Y column holds whole numbers
  std::vector<double> x_data, y_data;
  std::vector<std::string> x_labels;
  std::string title;
  PlotRequest request;  // with x_values_col / y_label_col reset where aggregation drops them
};

// Steps from the copy of the table to the default title; throws the request errors
// ("请选择有效的Y数值列", "请至少选择X数值列或X标签列").
PreparedPlot preparePlot(const table::Table& data, const PlotRequest& request);

// What a chart kind drew, in drawing order.
struct PlottedElement {
  enum Kind { Bars, Line, Scatter, Pie } kind;
  size_t axes = 0;     // index in the figure's axes
  size_t element = 0;  // index in that axes' elements
  std::string label;
};

class DrawManager {
 public:
  // `warn` shows a warning box owned by the plotting window (title, text); it may be empty.
  using WarningBox = std::function<void(const std::string& title, const std::string& text)>;
  explicit DrawManager(WarningBox warn = {});

  chart::Figure figure{10, 6, 100};
  chart::Axes* axes = nullptr;
  std::optional<table::Table> current_data;
  std::vector<PlottedElement> plotted_elements;

  void set_data(table::Table data) { current_data = std::move(data); }
  std::vector<std::string> get_columns() const;
  chart::Figure& clear_canvas();
  // Draws the request; the figure, or nullptr when the pie chart refuses the request after its
  // warning. Throws Error with the request's message on failure (the figure is cleared by then).
  chart::Figure* plot(const PlotRequest& request);
  // Writes the figure at `dpi` with a tight box, 0.1 inch of padding and a white face, in the
  // format of the name's ending.
  void export_high_res(const std::string& filename, double dpi = 300);

 private:
  WarningBox warn_;
};

// The text of a bar total: whole values without decimals, others with one decimal ("7.4").
std::string totalText(double value);

}  // namespace veltora::workbench
