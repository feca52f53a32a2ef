// Data masking and restore, without windows.
//
// - Name lists (`maskname.xml`): the surname list and the role-word list, each a text of items
//   joined by "|"; written to a temporary file and renamed into place, read without caching.
// - Name removal: a surname character with up to two following CJK characters next to a role word
//   becomes "XXX" (the role word stays). The list items are regular-expression text, run with the
//   regex layer's match limits.
// - Related-value replacement: for each chosen column and row, the row's value of that column is
//   replaced by "XXX" wherever it recurs in the row's other cells. A cell is written back only when
//   something in it was replaced, so numbers and dates keep their type.
// - Both never touch the report-code columns 报告编码, 报告表编码 and 合并报告编码 as "other"
//   columns: they are the reports' identity in the handed-over workbook.
// - Pseudonyms: random UUIDs of version 4, one per distinct value of a masked column and run.
// - Key files: JSON (member order kept, indent 4, non-ASCII as is, no final line break); written
//   together with the masked workbook so that either both files are in place or neither changed.
// - Restore: pseudonyms back to the recorded values; the member "NaN" restores a missing cell.
//
// Errors are veltora::Error with the text the tools show. Inputs are never changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/table/table.h"

namespace veltora::workbench {

// ------------------------------------------------------------------------------------ name lists

inline constexpr std::string_view kDefaultSurnames =
    "王|李|张|刘|陈|杨|赵|吴|徐|孙|胡|朱|林|何|郭|罗|梁|宋|郑|谢|韩|唐|冯|董|萧|曹|袁|邓|许|傅|沈|曾|彭|吕|卢|蒋|蔡|贾|丁|魏|薛|叶|阎";
inline constexpr std::string_view kDefaultKeywords = "患者|病人|医生|护士|护工|护士长|护长|主任|主治医生|医师";
inline constexpr std::string_view kMaskNameFile = "maskname.xml";
inline constexpr std::string_view kMaskText = "XXX";

struct NameLists {
  std::vector<std::string> surnames;
  std::vector<std::string> keywords;
};

NameLists defaultNameLists();
// Cuts an element text at every "|" (items as written; empty items kept).
std::vector<std::string> splitNameList(std::string_view text);
std::string joinNameList(const std::vector<std::string>& items);

// The file's text: declaration, line break, the root with both elements on one line.
std::string maskNameXml(std::string_view surnames, std::string_view keywords);
// Writes the file (temporary file renamed into place). Throws Error naming the file.
void writeMaskNameFile(const std::filesystem::path& file, std::string_view surnames, std::string_view keywords);
// The text of the first child `element` ("surnames" or "keywords") of the root. Throws Error when
// the file cannot be read, is not well-formed, or the element is missing or has no text.
std::string readMaskNameText(const std::filesystem::path& file, std::string_view element);
// Both lists; the same errors.
NameLists readNameLists(const std::filesystem::path& file);

// ------------------------------------------------------------------------------ masking steps

// Called with the share of the work done, 0 to 100.
using MaskingProgress = std::function<void(double percent)>;

// True for the report-code columns the masking never rewrites as "other" columns.
bool isReportCodeColumn(std::string_view name);

// The name pattern of the lists (surname class and role-word alternatives as written).
std::string namePattern(const NameLists& lists);
// Name removal over every text cell of every column but the report codes. `progress` gets the
// share after each column. Throws Error for a pattern that does not compile (only when a text
// cell is reached) or a match that hits the regex limits.
table::Table removeNames(const table::Table& df, const NameLists& lists, const MaskingProgress& progress = {});

// Related-value replacement for the chosen columns, in order; `progress` after every row of every
// pass. A chosen column the table lacks is an Error.
table::Table replaceRelatedValues(const table::Table& df, const std::vector<std::string>& columns,
                                  const MaskingProgress& progress = {});

// A new pseudonym: 36 characters, lower-case hex in groups 8-4-4-4-12, version 4, RFC 4122 variant.
std::string newPseudonym();

// Per masked column, the recorded values (text form) and their pseudonyms, in first-occurrence
// order.
using PseudonymMap = std::vector<std::pair<std::string, std::string>>;
using MaskingKeys = std::vector<std::pair<std::string, PseudonymMap>>;

struct MaskedTable {
  table::Table table;
  MaskingKeys keys;
};

// Replaces every distinct value of each chosen column by a new pseudonym. With
// `missingGetsPseudonym` (the masking window) a missing cell is the value "NaN" with a pseudonym of
// its own; without it (the device masking) missing cells stay missing and get no member.
MaskedTable pseudonymise(const table::Table& df, const std::vector<std::string>& columns, bool missingGetsPseudonym);

// The key file's text.
std::string keyFileText(const MaskingKeys& keys);

// How a masked workbook is written (tests inject failures), with the writer's report.
using MaskedWorkbookWriter = std::function<io::WriteReport(const std::filesystem::path&, const table::Table&)>;
// One sheet "Sheet1", report codes as text cells.
VELTORA_SAVE_REPORT io::WriteReport writeMaskedWorkbook(const std::filesystem::path& file, const table::Table& table);

// Writes the workbook and its key file: both go to new files beside their targets first (the writer
// is handed the workbook's); only when both are complete is the key file (owner-only) put in place,
// then the workbook. On failure the new files are removed, any earlier pair is left as it was and
// Error is thrown. Returns the workbook writer's report.
VELTORA_SAVE_REPORT io::WriteReport writeMaskedPair(const std::filesystem::path& workbook,
                                                    const std::filesystem::path& keyFile, const table::Table& table,
                                                    const MaskingKeys& keys,
                                                    const MaskedWorkbookWriter& writer = writeMaskedWorkbook);

// Key-file names beside a workbook: "masking_keys_<stem>.json" and "<stem>_recovery.json".
std::filesystem::path windowKeyFile(const std::filesystem::path& workbook);
std::filesystem::path deviceKeyFile(const std::filesystem::path& workbook);

// ------------------------------------------------------------------------------------ restore

// A key file that cannot be used: the error box text starts with "密钥文件读取失败:\n".
struct KeyFileError : Error {
  using Error::Error;
};

// A key file that does not fit the table: a column it lists is not in the table, or none of the
// column's cells that hold a value is a pseudonym of its map (the key file of another table). The
// text names the key file and the column.
struct KeyMismatchError : Error {
  using Error::Error;
};

// What a restore gives: the restored copy, and for every column the key file lists (file order)
// how many of its cells held a value that is no pseudonym of the column's map.
struct Restoration {
  table::Table table;
  std::vector<std::pair<std::string, std::size_t>> notFound;
};

// A copy of `data` with every column the key file lists mapped back from pseudonyms to recorded
// values (as text; "NaN", the member written for a missing cell, gives a missing cell). The file is
// read in member order: of two members of a column with one pseudonym, the later one counts. A cell
// that is no pseudonym of its column becomes missing (and is counted); columns the file doesn't
// list keep their cells. Throws KeyFileError for text that is not JSON or nested too deep,
// KeyMismatchError naming `keyFile` (the file as the user chose it) for a key file that does not
// fit, Error for a member that is not an object of texts.
// Every message names the key file `keyFile` (the path as the user chose it) when it is given.
Restoration restoreFromKeyText(const table::Table& data, std::string_view keyText, std::string_view keyFile);

// The console line of a restore: "完成 数据恢复成功！", and where cells were no pseudonym, how many per
// column were emptied.
std::string restoredLine(const Restoration& restoration);

// ----------------------------------------------------------------------- one-click device masking

// The 45 columns the masked device table keeps, in order, and the eight sensitive ones.
const std::vector<std::string>& deviceKeptColumns();
const std::vector<std::string>& deviceSensitiveColumns();

// The device lists: `maskname.xml` in `programFolder`, else the built-in lists (console lines
// "成功从XML加载姓氏和关键词" or "无法从XML加载配置，使用默认值: " and the cause).
NameLists deviceNameLists(const std::filesystem::path& programFolder, std::ostream& console);

// Steps 1 to 5 of the one-click masking: the kept columns (Error naming the missing ones), name
// removal, related-value replacement, pseudonyms; console lines as the tool writes them;
// `progress` gets 0, 10, 30, 50 and 70.
MaskedTable maskDeviceReports(const table::Table& df, const std::filesystem::path& programFolder, std::ostream& console,
                              const std::function<void(int)>& progress = {});

}  // namespace veltora::workbench
