// Reads of table files a user chose (io::TableImport) that a command waits for, with their progress
// shown as runShowingProgress shows work (progress_box.h): once the read has lasted
// kShowProgressAfter, a box "正在读取文件…" over the window that asked, its bar moving as the readers
// tell how far they have come (read_options.h); the input made meanwhile is dropped. On a thread
// without the program's windows (a worker) the read just runs. Throws what the import door throws.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

#include "core/io/import.h"
#include "core/io/read_options.h"
#include "core/table/table.h"

namespace veltora::ui {

inline constexpr const char* kReadingTitle = "请稍候";
inline constexpr const char* kReadingFilesText = "正在读取文件…";

table::Table importShowingProgress(const std::filesystem::path& path, const io::SheetChoice& sheet = std::size_t{0},
                                   const io::ReadOptions& options = {});
std::vector<table::Table> importShowingProgress(std::span<const std::filesystem::path> paths,
                                                const io::SheetChoice& sheet = std::size_t{0},
                                                const io::ReadOptions& options = {});

}  // namespace veltora::ui
