/*
 * Turns a plotting window's choices into scheme text and back, and holds the fixed texts and small
 * parsers behind its help and export settings. schemeText writes every member, while parseScheme
 * fills an optional only for a key that is present, so a caller can tell a missing choice from an
 * empty one. On export, a format choice selects a table row, whose extension can then complete the
 * typed file name. The one piece of shared data is the constant format table, built on first use.
 */
#include "workbench/charts/plot_scheme.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/io/json_parse.h"
#include "core/platform/error.h"

namespace veltora::workbench {

std::string schemeText(const PlotScheme& s) {
  // ordered_json keeps the members in the order they are assigned below; the plain json type would
  // sort them by key.
  nlohmann::ordered_json j;
  j["plot_type"] = s.plot_type;
  j["x_values_col"] = s.x_values_col;
  j["x_label_col"] = s.x_label_col;
  j["y_values_col"] = s.y_values_col;
  j["y_label_col"] = s.y_label_col;
  j["group_col"] = s.group_col;
  j["legend_visible"] = s.legend_visible;
  j["grid_visible"] = s.grid_visible;
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

LoadedScheme parseScheme(const std::string& text, const std::string& file) {
  const auto j = io::parseJsonWithin<nlohmann::json>(text, file.empty() ? "方案文件" : "方案文件 " + file + " ");
  if (!j.is_object()) throw Error("方案文件不是JSON对象");
  LoadedScheme out;
  auto textOf = [&](const char* key, std::optional<std::string>& into) {
    // The test has to come before j[key]: j is const, and reading an absent key of a const object
    // is undefined in nlohmann::json. An absent key leaves the optional empty.
    if (!j.contains(key)) return;
    const auto& v = j[key];
    // A value of another type is kept as its JSON text, so the number 5 becomes "5".
    into = v.is_string() ? v.get<std::string>() : v.dump();
  };
  // Values that are not booleans are read by truthiness: 0, "", null and empty arrays or objects
  // give false, the rest true. The text "false" is not empty and therefore gives true.
  auto flagOf = [&](const char* key, std::optional<bool>& into) {
    if (!j.contains(key)) return;
    const auto& v = j[key];
    if (v.is_boolean()) into = v.get<bool>();
    else if (v.is_number()) into = v.get<double>() != 0;
    else if (v.is_string()) into = !v.get<std::string>().empty();
    else if (v.is_null()) into = false;
    else into = !v.empty();
  };
  textOf("plot_type", out.plot_type);
  textOf("x_values_col", out.x_values_col);
  textOf("x_label_col", out.x_label_col);
  textOf("y_values_col", out.y_values_col);
  textOf("y_label_col", out.y_label_col);
  textOf("group_col", out.group_col);
  flagOf("legend_visible", out.legend_visible);
  flagOf("grid_visible", out.grid_visible);
  return out;
}

namespace {

std::string describe(const std::string& head, const std::vector<std::string>& items, const std::string& output) {
  std::string text = head;
  for (const std::string& item : items) text += "\n    - " + item;
  return text + "\n\n    输出：" + output;
}

}  // namespace

std::string plotDescription(const std::string& kind) {
  if (kind == "柱状图")
    return describe("柱状图说明：",
                    {"X标签列(必选)：显示在X轴上的分类标签", "Y数值列(必选)：用于绘制柱子高度的数据",
                     "X数值列(可选)：如果需要自定义X轴位置", "Y标签列(可选)：显示在柱子上方的文本标签",
                     "分层列(可选)：用于创建堆叠柱状图"},
                    "显示不同类别的数值比较，适合分类数据展示。");
  if (kind == "横向柱状图")
    return describe("横向柱状图说明：",
                    {"X标签列(必选)：显示在Y轴上的分类标签", "Y数值列(必选)：用于绘制柱子长度的数据",
                     "X数值列(可选)：自定义数据排序", "Y标签列(可选)：显示在柱子右侧的文本标签",
                     "分层列(可选)：用于创建堆叠横向柱状图"},
                    "水平展示的柱状图，适合标签较长的分类数据。");
  if (kind == "分组柱状图")
    return describe("分组柱状图说明：",
                    {"X标签列(必选)：作为图例显示的分组类别", "Y数值列(必选)：用于绘制柱子高度的数据",
                     "X数值列(可选)：自定义X轴位置", "Y标签列(可选)：显示在柱子上方的文本标签",
                     "分层列(必选)：显示在X轴上的主要分类"},
                    "按主分类分组，显示每个子分类的数值对比。");
  if (kind == "折线图")
    return describe("折线图说明：",
                    {"X标签列(必选)：显示在X轴上的分类标签", "Y数值列(必选)：用于绘制折线的数据点",
                     "X数值列(可选)：自定义X轴坐标值", "Y标签列(可选)：显示在数据点旁的文本标签",
                     "分层列(可选)：用于创建多条折线"},
                    "展示数据随时间或其他连续变量的变化趋势。");
  if (kind == "散点图")
    return describe("散点图说明：",
                    {"X标签列(必选)：显示在X轴上的分类标签", "Y数值列(必选)：用于绘制Y轴数据点",
                     "X数值列(可选)：自定义X轴坐标值", "Y标签列(可选)：显示在数据点旁的文本标签",
                     "分层列(可选)：用于按类别区分数据点颜色"},
                    "展示两个变量之间的相关性和分布情况。");
  if (kind == "饼图")
    return describe("饼图说明：",
                    {"X标签列(必选)：显示在饼图扇区上的分类标签", "Y数值列(必选)：用于计算扇区大小的数据",
                     "X数值列：不支持，会自动忽略", "Y标签列(可选)：与X标签一起显示在扇区上",
                     "分层列：不支持，会自动忽略"},
                    "展示各部分占总体的比例关系。");
  if (kind == "帕累托图")
    return describe("帕累托图说明：",
                    {"X标签列(必选)：显示在X轴上的分类标签", "Y数值列(必选)：用于计算条形高度和累积百分比的数据",
                     "X数值列：不支持，会自动按Y数值降序排列", "Y标签列(可选)：显示在条形上方的文本标签",
                     "分层列：不支持，会自动忽略"},
                    "同时展示条形图(降序排列)和累积百分比折线，用于识别关键因素。");
  return "请选择图形类型以查看说明";
}

std::filesystem::path userDataFolder() {
  // Without HOME the folder is relative to the current directory. The path is only put together
  // here; nothing is created on disk.
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : ".") / "lumoaidata" / "扩展";
}

// The table is static, so the row references handed out by exportFormat stay valid until the
// program ends.
const std::vector<ExportFormat>& exportFormats() {
  static const std::vector<ExportFormat> formats = {
      {"PNG", "PNG 图像 (*.png)", "png", "导出PNG图像"},
      {"JPEG", "JPEG 图像 (*.jpg;*.jpeg)", "jpg", "导出JPEG图像"},
      {"SVG", "SVG 矢量图 (*.svg)", "svg", "导出SVG图像"},
      {"PDF", "PDF 文档 (*.pdf)", "pdf", "导出PDF图像"},
      {"EPS", "EPS 矢量图 (*.eps)", "eps", "导出EPS图像"},
  };
  return formats;
}

const ExportFormat& exportFormat(const std::string& choice) {
  std::string lower = choice;
  // The cast matters because tolower is undefined for negative char values, which UTF-8 bytes can
  // be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const ExportFormat& f : exportFormats()) {
    std::string name = f.choice;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == lower) return f;
  }
  throw Error("不支持的导出格式: " + choice);
}

// A known ending wins over the chosen format: "a.jpg" with extension "png" stays "a.jpg". "a"
// becomes "a.png", and "a.PNG" becomes "a.PNG.png" because case counts.
std::string completeExportName(const std::string& name, const std::string& extension) {
  for (const char* end : {".png", ".jpg", ".jpeg", ".svg", ".pdf", ".eps"}) {
    const std::string e = end;
    if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) return name;
  }
  return name + "." + extension;
}

int parseResolution(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  int value = 0;
  const char* first = text.data() + a;
  // from_chars reads a leading minus but not a plus, so the plus is skipped by hand.
  if (a < b && text[a] == '+') ++first;
  auto [end, ec] = std::from_chars(first, text.data() + b, value);
  // The end check refuses trailing characters, so "300.5" and "300dpi" fail while " 300 " passes.
  // A number too large for int fails through ec.
  if (a == b || ec != std::errc() || end != text.data() + b) throw Error("分辨率必须是整数: " + text);
  return value;
}

}  // namespace veltora::workbench
