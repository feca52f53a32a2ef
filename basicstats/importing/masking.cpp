#include "basicstats/importing/masking.h"

#include <cctype>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/io/read.h"
#include "core/io/write.h"
#include "core/platform/crypto.h"
#include "core/platform/error.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"

namespace veltora::basicstats {

namespace fs = std::filesystem;
using table::Column;
using table::Table;

namespace {

// Uniform decimal digits from random bytes (bytes of 250 and above are drawn again).
class DigitSource {
 public:
  char next() {
    for (;;) {
      if (position_ == buffer_.size()) {
        buffer_ = platform::randomBytes(4096);
        position_ = 0;
      }
      const unsigned char byte = buffer_[position_++];
      if (byte < 250) return static_cast<char>('0' + byte % 10);
    }
  }

 private:
  platform::Bytes buffer_;
  std::size_t position_ = 0;
};

std::string freshCode(DigitSource& digits, std::unordered_set<std::string>& used) {
  for (;;) {
    std::string code(10, '0');
    for (char& digit : code) digit = digits.next();
    if (used.insert(code).second) return "□" + code;
  }
}

}  // namespace

Column maskedColumn(const Column& column) {
  DigitSource digits;
  std::unordered_set<std::string> used;
  table::TextColumnBuilder builder;
  builder.reserve(column.size());
  if (column.type() == table::ColumnType::Text) {
    std::vector<uint32_t> codeOfValue(column.dictionary().size(), table::Column::kMissingCode);
    const auto codes = column.codes();
    for (uint32_t value : codes) {
      if (value == Column::kMissingCode) {
        builder.appendMissing();
        continue;
      }
      if (codeOfValue[value] == Column::kMissingCode) codeOfValue[value] = builder.code(freshCode(digits, used));
      builder.appendCode(codeOfValue[value]);
    }
    return builder.finish();
  }
  // Other types: equal values by kind and text form.
  std::unordered_map<std::string, uint32_t> codeOfValue;
  for (std::size_t row = 0; row < column.size(); ++row) {
    if (column.isNa(row)) {
      builder.appendMissing();
      continue;
    }
    const table::Cell cell = column.at(row);
    const std::string key = std::to_string(static_cast<int>(cell.isNumber() ? table::Cell::Kind::Float : cell.kind())) +
                            ":" + table::textForm(cell.isNumber() ? table::Cell::number(cell.asFloat()) : cell);
    auto [it, fresh] = codeOfValue.emplace(key, 0);
    if (fresh) it->second = builder.code(freshCode(digits, used));
    builder.appendCode(it->second);
  }
  return builder.finish();
}

void saveMaskedTable(const fs::path& file, const Table& masked) {
  std::vector<int64_t> numbers(masked.rowCount());
  for (std::size_t row = 0; row < numbers.size(); ++row) numbers[row] = static_cast<int64_t>(row);
  Table sheet = masked.withInserted(0, "", Column::int64s(std::move(numbers)));
  const io::NamedTable sheets[] = {{"sheet0", sheet}};
  std::string extension = file.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".xls") {
    io::writeXls(file, sheets);
  } else {
    io::writeXlsx(file, sheets);
  }
}

std::optional<Table> TOOLS_data_masking(const Table& data, const MaskingContext& context) {
  const std::string kind = data.has("单位名称.1") ? "器械" : "药品";
  Table settings;
  try {
    settings = io::readSheet(context.peizhidir / platform::pathFromUtf8(kMaskingWorkbook), kind);
  } catch (const Error&) {
    ui::dialogs().error("错误信息", "该功能需要配置文件才能使用！");
    return std::nullopt;
  }
  const table::Column& listed = settings.column("要脱敏的列");

  Table masked = data;
  const std::size_t count = listed.size();
  for (std::size_t entry = 0; entry < count; ++entry) {
    if (context.progress) context.progress(static_cast<double>(entry + 1), static_cast<double>(count));
    const std::string name = listed.isNa(entry) ? std::string() : listed.text(entry);
    if (context.log) context.log("\n正在对以下列进行脱敏处理：");
    if (context.scrollLog) context.scrollLog();
    if (context.log) context.log(listed.text(entry));
    if (listed.isNa(entry) || !masked.has(name)) {
      ui::dialogs().info("提示", "脱敏文件配置错误，请修改配置表。");
      return std::nullopt;
    }
    for (std::size_t position : masked.positions(name)) masked.replace(position, maskedColumn(masked.column(position)));
  }
  if (context.progress) context.progress(1, 1);

  ui::FileDialogOptions options;
  options.title = "保存脱敏后的文件";
  options.initialFile = "脱敏后的文件";
  options.defaultExtension = ".xlsx";
  options.fileTypes = {{"Excel 工作簿", {"*.xlsx"}}, {"Excel 97-2003 工作簿", {"*.xls"}}};
  const std::string chosen = ui::dialogs().saveFile(options);
  bool saved = false;
  if (!chosen.empty()) {
    try {
      saveMaskedTable(platform::pathFromUtf8(chosen), masked);
      saved = true;
    } catch (const Error& failure) {
      ui::dialogs().error("错误信息", std::string("脱敏保存失败：") + failure.what());
    }
  }
  if (context.log) context.log(saved ? "\n脱敏操作完成。" : "\n文件未保存，但导入的数据已按要求脱敏。");
  if (context.scrollLog) context.scrollLog();
  return masked;
}

}  // namespace veltora::basicstats
