/*
 * Fills a map from preset keys to library tables and opens the library those tables come from.
 * openResourceLibrary yields the database handle, which the caller passes on inside a
 * LibraryAccess to loadStandardTables; that walks the fixed source list and stores what
 * SQL_gettable returns. Readers then go through findStandardTable, which hides the difference
 * between an absent key and a number placeholder.
 */
#include "workbench/library/standard_tables.h"

#include "core/platform/failure_text.h"

namespace veltora::workbench {

using table::Column;
using table::Table;

const Table* findStandardTable(const StandardTables& tables, const std::string& key) {
  auto it = tables.find(key);
  if (it == tables.end()) return nullptr;
  return std::get_if<Table>(&it->second);
}

std::set<std::string> loadedStandardTables(const StandardTables& tables) {
  std::set<std::string> loaded;
  for (const auto& [key, entry] : tables)
    if (std::holds_alternative<Table>(entry)) loaded.insert(key);
  return loaded;
}

const std::vector<std::pair<std::string, std::string>>& standardTableSources() {
  static const std::vector<std::pair<std::string, std::string>> sources = {
      {"药品清洗", "lumo_药品规整-基础清洗"},
      {"药品清洗品种评价", "lumo_药品规整-基础清洗（品种评价）"},
      {"药品清洗-扩行后", "lumo_药品规整-基础清洗-扩行后"},
      {"药品PT清洗", "lumo_药品规整-PT标准化"},
      {"药品不良反应名称规整-AI", "lumo_药品规整-不良反应名称规整-AI"},
      {"药品关键词", "lumo_药品规整-SOC-关键词"},
      {"药品重点关注库", "lumo_药品规整-重点关注"},
      {"药品信息库", "lumo_药品规整-药品信息库"},
      {"药品分类库", "lumo_药品规整-药品分类-关键词"},
      {"器械清洗", "lumo_器械规整-基础清洗"},
      {"器械关键词", "lumo_器械规整-SOC-关键词"},
      {"器械关键词（仅故障表现）", ""},
      {"器械品种库", "lumo_器械规整-品种信息库-测试"},
      {"meddra", ""},
  };
  return sources;
}

std::vector<std::string> loadStandardTables(StandardTables& biaozhun, const LibraryAccess& access,
                                            std::ostream& console) {
  const std::string warning =
      "未载入资源库中的标准库,部分功能可能无法使用。可能资源库未正确配置，如需标准库，请联系开发者索取。\n";
  // The product library has always stood apart: its absence warns no one.
  const auto warns = [](const std::string& key) { return key != "器械品种库"; };
  std::vector<std::string> missing;
  biaozhun["meddra"] = 0;
  if (!access.memory_db) {
    // With no library, 11 names are returned: 14 entries less the two without a source and 器械品种库.
    for (const auto& [key, source] : standardTableSources())
      if (!source.empty() && warns(key)) missing.push_back(source);
    console << warning;
    return missing;
  }
  bool failed = false;
  for (const auto& [key, source] : standardTableSources()) {
    if (key == "meddra") continue;
    if (key == "器械关键词（仅故障表现）") {
      // Made from 器械关键词, whose absence is named already.
      const Table* keywords = findStandardTable(biaozhun, "器械关键词");
      if (!keywords) {
        failed = true;
        continue;
      }
      // The derived table is a copy, so 器械关键词 keeps its own 查找位置 while each row of the copy gets
      // 器械故障表现.
      Table copy = *keywords;
      copy.assign("查找位置", Column::texts(std::vector<std::string>(copy.rowCount(), "器械故障表现")));
      biaozhun[key] = std::move(copy);
      continue;
    }
    std::optional<Table> table = SQL_gettable(access, source);
    if (!table) {
      if (warns(key)) {
        failed = true;
        missing.push_back(source);
      }
      continue;
    }
    table->resetRowLabels();
    biaozhun[key] = std::move(*table);
  }
  console << (failed ? warning : "已载入标准库。\n\n\n");
  return missing;
}

std::shared_ptr<MemoryDb> openResourceLibrary(const std::filesystem::path& peizhidir, const LibrarySettings& settings,
                                              const WorkbookReader& reader, std::ostream& console,
                                              std::string* failure) {
  LibraryAccess access;
  access.peizhidir = peizhidir;
  access.reader = reader;
  access.console = &console;
  try {
    access.memory_db = SQL_decrypt_db_and_print_tables(settings.password, peizhidir, console, settings.salt);
  } catch (const std::exception& opening) {
    if (failure) *failure = platform::describeFailure(opening);
    console << "未发现内置资源库文件。\n";
    return nullptr;
  }
  // Read through SQL_gettable, so an override workbook for `version` counts here too. The outcome
  // only decides the console line: the opened library is returned either way, and `failure` is
  // written just when opening threw.
  const std::optional<Table> version = SQL_gettable(access, "version");
  std::optional<std::string> text;
  if (version && version->has("version")) {
    for (std::size_t row = 0; row < version->rowCount(); ++row) {
      // The row is sought by its label 0, not by its position, and the first match ends the
      // search.
      if (table::sameValue(version->rowLabel(row), table::Cell::integer(0))) {
        text = version->column("version").text(row);
        break;
      }
    }
  }
  if (text) console << "资源库版本： " << *text << "\n";
  else console << "未发现内置资源库文件。\n";
  return access.memory_db;
}

}  // namespace veltora::workbench
