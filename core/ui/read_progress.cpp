/*
 * Reads table files through io::TableImport::tables inside runShowingProgress, turning the
 * readers' progress into a share of the whole; the single-path form is the list form with one
 * path.
 */
#include "core/ui/read_progress.h"

#include "core/ui/progress_box.h"

namespace veltora::ui {

std::vector<table::Table> importShowingProgress(std::span<const std::filesystem::path> paths,
                                                const io::SheetChoice& sheet, const io::ReadOptions& options) {
  return runShowingProgress<std::vector<table::Table>>(
      kReadingTitle, kReadingFilesText, [&](const ShareReport& report) {
        // At least 1, so an empty list does not divide by zero; with 3 files, a reported 1.5
        // becomes a share of 0.5.
        const double files = static_cast<double>(std::max<std::size_t>(paths.size(), 1));
        return io::TableImport::tables(paths, sheet, options,
                                       [&report, files](double read, std::size_t) { report(read / files); });
      });
}

table::Table importShowingProgress(const std::filesystem::path& path, const io::SheetChoice& sheet,
                                   const io::ReadOptions& options) {
  return std::move(importShowingProgress(std::span(&path, 1), sheet, options).front());
}

}  // namespace veltora::ui
