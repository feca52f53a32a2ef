// Masking the configured sensitive columns of a report table with random codes, and saving the
// masked table. The columns come from the masking workbook of the configuration folder, sheet "器械"
// (a table with "单位名称.1") or "药品" (any other table), column "要脱敏的列".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/io/write.h"
#include "core/table/table.h"

namespace veltora::basicstats {

inline constexpr const char* kMaskingWorkbook = "share_lumo_brenvo_数据脱敏.xls";

// "□" and ten random decimal digits for every distinct value of `column`, the codes of one column all
// different (drawn from the system's cryptographic random source); missing cells stay missing.
table::Column maskedColumn(const table::Column& column);

// The saved form: the sheet "sheet0" with a first column of empty name numbering the rows from 0.
// A ".xls" name gets an XLS workbook when the table fits an XLS sheet, any other name or a larger
// table an XLSX one (io::writeWorkbook), whose report it returns.
VELTORA_SAVE_REPORT io::WriteReport saveMaskedTable(const std::filesystem::path& file, const table::Table& masked);

struct MaskingContext {
  std::filesystem::path peizhidir;
  std::function<void(const std::string&)> log;
  std::function<void()> scrollLog;
  std::function<void(double, double)> progress;
};

// The masking run on a copy of `data`: reads the sheet of the table's kind (the box "错误信息"
// "该功能需要配置文件才能使用！" and nullopt when it cannot), masks the listed columns with progress
// and log lines (the box "提示" "脱敏文件配置错误，请修改配置表。" and nullopt at a listed column the
// table lacks), asks where to save ("保存脱敏后的文件") and logs whether it was saved, with the
// writer's warning lines when it could not write everything as it was. Returns the
// masked table; `data` itself never changes. Asks through the dialogs service. Throws Error for a
// sheet without "要脱敏的列".
std::optional<table::Table> TOOLS_data_masking(const table::Table& data, const MaskingContext& context);

}  // namespace veltora::basicstats
