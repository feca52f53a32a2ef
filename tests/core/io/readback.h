// Reads written workbooks back for the writer tests, without the project's own readers: XLS through
// FreeXL, XLSX by unzipping it and reading the sheet XML. Every cell becomes a short text that
// tests compare: "" empty, "n:<number>" (with "|<format>" for a cell with a date format),
// "t:<text>", "b:1"/"b:0"; FreeXL's own date cells read "date:<YYYY-MM-DD>" and
// "datetime:<YYYY-MM-DD HH:MM:SS>".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace veltora::io::testing {

struct SheetGrid {
  std::string name;
  std::vector<std::vector<std::string>> rows;  // as many rows and columns as the sheet's extent
};

std::vector<SheetGrid> readXlsBack(const std::filesystem::path& file);
std::vector<SheetGrid> readXlsxBack(const std::filesystem::path& file);

std::string numberText(double value);

}  // namespace veltora::io::testing
