// Writes a generated national export, for the pandas comparison scripts and reader benchmarks.
// Usage: export_data KIND[:long] ROWS SEED PATH   (PATH ends in .xlsx, .xls or .csv)
// KIND is device, national, drug, cosmetic or prepared; "national" is the device export as wide as a
// national export downloaded in full (61 columns), "prepared" that export as brenvo's cleaning leaves
// it (the table its report viewer shows and exports). ":long" gives the free-text columns
// narratives of a few hundred characters (ExportOptions::longTexts).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tests/support/export_generator.h"

int main(int argc, char** argv) {
  using namespace veltora::testing;
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s device|national|drug|cosmetic|prepared[:long] ROWS SEED PATH\n", argv[0]);
    return 2;
  }
  std::string kindName = argv[1];
  const bool longTexts = kindName.ends_with(":long");
  if (longTexts) kindName.resize(kindName.size() - 5);
  const ExportKind kind = kindName == "drug"       ? ExportKind::Drug
                          : kindName == "cosmetic" ? ExportKind::Cosmetic
                                                   : ExportKind::Device;
  const std::string path = argv[4];
  const ExportFormat format = path.ends_with(".xlsx") ? ExportFormat::Xlsx
                              : path.ends_with(".xls") ? ExportFormat::Xls
                                                       : ExportFormat::Csv;
  try {
    const ExportOptions options{.nationalWidth = kindName == "national" || kindName == "prepared", .longTexts = longTexts};
    const std::size_t rows = std::strtoull(argv[2], nullptr, 10);
    const uint64_t seed = std::strtoull(argv[3], nullptr, 10);
    writeExport(path,
                kindName == "prepared" ? generatePrepared(ExportKind::Device, rows, seed, options)
                                       : generateExport(kind, rows, seed, options),
                format);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}
