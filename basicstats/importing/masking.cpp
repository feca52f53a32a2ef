/*
 * Replaces the values of configured columns with random codes, equal values in a column sharing
 * one code, and offers the result for saving. TOOLS_data_masking picks the settings sheet from the
 * table's columns, then passes each listed column through maskedColumn on its own copy of the
 * table. There CodeSource supplies the random numbers and UsedCodes refuses repeats, both made
 * afresh for every column. The link from value to code lives only during that call and is not
 * written out. Saving comes last and does not decide the outcome: the masked table is returned
 * whether or not a file was written.
 */
#include "basicstats/importing/masking.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/io/own_files.h"
#include "core/io/write.h"
#include "core/platform/crypto.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"

namespace veltora::basicstats {

namespace fs = std::filesystem;
using table::Column;
using table::Table;

namespace {

// Codes of ten uniformly drawn decimal digits, from the system's cryptographic random source: a
// 64-bit draw below the largest multiple of 10^10 gives its last ten digits.
class CodeSource {
 public:
  uint64_t next() {
    constexpr uint64_t kCodes = 10'000'000'000ull;
    // UINT64_MAX % kCodes is 3,709,551,615, so kLimit is 18,446,744,070,000,000,000. Taking
    // remainders of draws above it too would make the lower codes slightly more frequent than the
    // others.
    constexpr uint64_t kLimit = UINT64_MAX - UINT64_MAX % kCodes;  // draws at or above are drawn again
    for (;;) {
      // One refill serves 1024 draws; the buffer starts empty, so the first call fills it.
      if (position_ + 8 > buffer_.size()) {
        buffer_ = platform::randomBytes(8 * 1024);
        position_ = 0;
      }
      uint64_t value = 0;
      std::memcpy(&value, buffer_.data() + position_, 8);
      position_ += 8;
      if (value < kLimit) return value % kCodes;
    }
  }

 private:
  platform::Bytes buffer_;
  std::size_t position_ = 0;
};

// The codes a column has used (open addressing; codes are below 10^10, so all ones marks a free slot).
class UsedCodes {
 public:
  explicit UsedCodes(std::size_t expected) {
    // The size stays a power of two, because insert turns a hash into a slot with `size - 1` as a
    // bit mask.
    std::size_t size = 64;
    while (size < expected * 2) size *= 2;
    slots_.assign(size, kFree);
  }
  // False when `code` was used before.
  bool insert(uint64_t code) {
    // At most half the slots are ever taken, so the probing below is sure to meet a free one.
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::size_t i = mix(code) & (slots_.size() - 1);
    while (slots_[i] != kFree) {
      if (slots_[i] == code) return false;
      i = (i + 1) & (slots_.size() - 1);
    }
    slots_[i] = code;
    ++count_;
    return true;
  }

 private:
  static constexpr uint64_t kFree = UINT64_MAX;
  static uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    return x ^ (x >> 33);
  }
  void grow() {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(old.size() * 2, kFree);
    // The reinsertion counts every code again. With twice the slots it cannot reach the limit, so
    // insert does not call grow from here.
    count_ = 0;
    for (uint64_t code : old)
      if (code != kFree) insert(code);
  }
  std::vector<uint64_t> slots_;
  std::size_t count_ = 0;
};

// "□" and a code not yet used in the column.
std::string_view freshCode(CodeSource& codes, UsedCodes& used, char (&text)[16]) {
  uint64_t code = codes.next();
  while (!used.insert(code)) code = codes.next();
  // "□" takes three bytes in UTF-8 and the digits fill bytes 3 to 12 from the right, leading zeros
  // kept: 42 gives "□0000000042". The returned view points into `text`, so it holds only until the
  // next call.
  std::memcpy(text, "□", 3);
  for (int digit = 12; digit >= 3; --digit) {
    text[digit] = static_cast<char>('0' + code % 10);
    code /= 10;
  }
  return std::string_view(text, 13);
}

}  // namespace

Column maskedColumn(const Column& column) {
  CodeSource source;
  UsedCodes used(column.type() == table::ColumnType::Text ? column.dictionary().size() : 64);
  char text[16];
  table::TextColumnBuilder builder;
  builder.reserve(column.size());
  if (column.type() == table::ColumnType::Text) {
    std::vector<uint32_t> codeOfValue(column.dictionary().size(), table::Column::kMissingCode);
    for (uint32_t value : column.codes()) {
      if (value == Column::kMissingCode) {
        builder.appendMissing();
        continue;
      }
      // A code is drawn when a row first shows the value, so dictionary texts that no row uses get
      // none.
      if (codeOfValue[value] == Column::kMissingCode) codeOfValue[value] = builder.code(freshCode(source, used, text));
      builder.appendCode(codeOfValue[value]);
    }
    return builder.finish();
  }
  // Other types: equal values by kind and text form (1 and 1.0 are one value).
  std::unordered_map<std::string, uint32_t> codeOfValue;
  for (std::size_t row = 0; row < column.size(); ++row) {
    if (column.isNa(row)) {
      builder.appendMissing();
      continue;
    }
    const table::Cell cell = column.at(row);
    // The kind in front keeps the text "1" apart from the number 1, while all numbers go through
    // Float to share one key.
    const std::string key = std::to_string(static_cast<int>(cell.isNumber() ? table::Cell::Kind::Float : cell.kind())) +
                            ":" + table::textForm(cell.isNumber() ? table::Cell::number(cell.asFloat()) : cell);
    auto [it, fresh] = codeOfValue.emplace(key, 0);
    if (fresh) it->second = builder.code(freshCode(source, used, text));
    builder.appendCode(it->second);
  }
  return builder.finish();
}

io::WriteReport saveMaskedTable(const fs::path& file, const Table& masked) {
  std::vector<int64_t> numbers(masked.rowCount());
  for (std::size_t row = 0; row < numbers.size(); ++row) numbers[row] = static_cast<int64_t>(row);
  Table sheet = masked.withInserted(0, "", Column::int64s(std::move(numbers)));
  const io::NamedTable sheets[] = {{"sheet0", sheet}};
  return io::writeWorkbook(file, sheets);
}

std::optional<Table> TOOLS_data_masking(const Table& data, const MaskingContext& context) {
  const std::string kind = data.has("单位名称.1") ? "器械" : "药品";
  Table settings;
  try {
    settings = io::OwnFiles::sheet({context.peizhidir, kMaskingWorkbook}, kind);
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
    // Columns already masked are given up with the local copy, so a wrong entry late in the list
    // leaves the caller's table as it was.
    if (listed.isNa(entry) || !masked.has(name)) {
      ui::dialogs().info("提示", "脱敏文件配置错误，请修改配置表。");
      return std::nullopt;
    }
    // Every column bearing the name is masked, each by its own call, so one value found in two of
    // them gets unrelated codes.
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
  io::WriteReport report;
  // A cancelled dialog gives an empty name: nothing is written, `saved` stays false, and the
  // masked table is still returned for the menu tool to commit.
  if (!chosen.empty()) {
    try {
      report = saveMaskedTable(platform::pathFromUtf8(chosen), masked);
      saved = true;
    } catch (const Error& failure) {
      ui::dialogs().error("错误信息", std::string("脱敏保存失败：") + platform::describeFailure(failure));
    }
  }
  if (context.log) {
    context.log(saved ? "\n脱敏操作完成。" : "\n文件未保存，但导入的数据已按要求脱敏。");
    if (!report.warnings.empty()) context.log("\n" + io::warningLines(report));
  }
  if (context.scrollLog) context.scrollLog();
  return masked;
}

}  // namespace veltora::basicstats
