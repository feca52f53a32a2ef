// The shipped library tables the PSUR tools read: unique join keys and exact device rule scopes.
#include <gtest/gtest.h>

#include <set>

#include "tests/support/table_fixture.h"
#include "workbench/library/resource_db.h"

namespace veltora::workbench {
namespace library_sources_test {

using table::Table;

// Checks the shipped library files for the properties that joins and device rules rely on. Both
// tests load their tables through source(), which resolves paths below the data folder, and
// compare cell texts, where a missing cell reads nan.
Table source(const std::filesystem::path& relative) {
  return readTabSeparated(std::filesystem::path(VELTORA_SOURCE_DIR) / "data" / relative);
}

TEST(LibrarySources, JoinKeysAreUnique) {
  struct Key {
    std::filesystem::path file;
    std::string column;
  };
  const std::vector<Key> keys = {
      {"library/lumo_药品规整-不良反应名称规整-AI.tsv", "不良反应名称AI"},
      {"library/lumo_药品规整-药品信息库.tsv", "注册证备案证"},
      {"library/lumo_器械规整-品种信息库-测试.tsv", "产品名称"},
      {"defaults/资源库/share_lumo_brenvo_药品规整-SOC-Meddra库.xlsx.d/1-simple.tsv", "PT"},
      {"defaults/share_lumo_brenvo_药品规整-SOC-Meddra库.xlsx.d/1-simple.tsv", "PT"},
  };
  for (const Key& key : keys) {
    const Table t = source(key.file);
    // An empty table would pass the loop below without checking anything.
    ASSERT_GT(t.rowCount(), 0u) << key.file;
    std::set<std::string> seen;
    for (const std::string& value : testsupport::column(t, key.column)) {
      EXPECT_NE(value, "nan") << key.file << ": empty key";
      // insert gives false for a value already in the set. A repeated key would multiply report
      // rows in a join that keeps all matches.
      EXPECT_TRUE(seen.insert(value).second) << key.file << ": " << key.column << " '" << value << "' repeats";
    }
  }
}

TEST(LibrarySources, DeviceRuleScopesAreTheListedTexts) {
  const Table rules = source("library/lumo_器械规整-SOC-关键词.tsv");
  const std::set<std::string> imdrf = {"IMDRF|未维护产品|无源|有源|诊断试剂", "IMDRF|未维护产品|有源", "IMDRF|未维护产品|无源",
                                       "IMDRF|未维护产品|诊断试剂"};
  const std::set<std::string> own = {"无源", "有源", "体外诊断试剂"};
  const std::vector<std::string> scopes = testsupport::column(rules, "适用范围");
  ASSERT_FALSE(scopes.empty());
  bool anyImdrf = false;
  // One scope containing IMDRF commits the whole table to the first set, so a plain 有源 beside it
  // fails. This needs a full pass before any scope is judged.
  for (const std::string& scope : scopes) anyImdrf = anyImdrf || scope.find("IMDRF") != std::string::npos;
  for (const std::string& scope : scopes) EXPECT_TRUE((anyImdrf ? imdrf : own).count(scope)) << scope;
}

}  // namespace library_sources_test
}  // namespace veltora::workbench
