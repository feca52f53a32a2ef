// Plotting schemes: the choices of a plotting window (kind, five column selector texts, legend and
// grid switches) as a JSON object, and the export settings of the plotting window (formats, file
// name completion, resolution).
//
// Scheme files are UTF-8 JSON: members in a fixed order, indented by 2 blanks, non-ASCII written as
// is, no line break after the closing brace. Plain functions; no state.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veltora::workbench {

struct PlotScheme {
  std::string plot_type;
  std::string x_values_col;
  std::string x_label_col;
  std::string y_values_col;
  std::string y_label_col;
  std::string group_col;
  bool legend_visible = true;
  bool grid_visible = false;
};

// The file text of a scheme.
std::string schemeText(const PlotScheme& scheme);

// What a scheme file holds: every member optional, other members ignored.
struct LoadedScheme {
  std::optional<std::string> plot_type, x_values_col, x_label_col, y_values_col, y_label_col, group_col;
  std::optional<bool> legend_visible, grid_visible;
};
// Parses the text of the scheme file `file` (its name, for messages; may be empty); throws
// veltora::Error for text that is not a JSON object ("方案文件 <file> 不是有效的 JSON。" and the
// parser's description) or that nests more than io::kMaxJsonDepth levels.
LoadedScheme parseScheme(const std::string& text, const std::string& file = {});

// The description the plotting window shows for a chart kind; "请选择图形类型以查看说明" for any other.
std::string plotDescription(const std::string& kind);

// "~/lumoaidata/扩展": where schemes and exported images go by default.
std::filesystem::path userDataFolder();

// One export format of the export dialog.
struct ExportFormat {
  std::string choice;      // "PNG"
  std::string typeLabel;   // "PNG 图像 (*.png)"
  std::string extension;   // "png"
  std::string title;       // "导出PNG图像"
};
const std::vector<ExportFormat>& exportFormats();
// The row of a format choice, compared in lower case; throws Error for an unknown one.
const ExportFormat& exportFormat(const std::string& choice);
// The chosen name with "." and the extension appended unless it already ends (case as typed) with
// ".png", ".jpg", ".jpeg", ".svg", ".pdf" or ".eps".
std::string completeExportName(const std::string& name, const std::string& extension);
// The resolution text as a whole number; throws Error for any other text.
int parseResolution(const std::string& text);

}  // namespace veltora::workbench
