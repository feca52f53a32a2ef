// The one decision the imports take on what they read, and the door every entry that reads a
// user's table goes through: nothing to import is a failed import, and nothing means no value.
#include "core/io/empty_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/io/import.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "tests/support/empty_inputs.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::io {
namespace empty_import_test {

using table::Cell;
using table::Column;

std::string failureOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const Error& error) {
    return error.what();
  }
  return "";
}

// Every input of the shared table is refused by the door with its cause, alone and in company; one
// file with a value among them is enough, and the empty ones are returned as read beside it.
TEST(EmptyImport, TheDoorRefusesEveryEmptyInputNamingItsFile) {
  veltora::testing::TempFolder folder;
  const std::vector<veltora::testing::EmptyInput> inputs = veltora::testing::writeEmptyInputs(folder.path());
  for (const veltora::testing::EmptyInput& input : inputs) {
    SCOPED_TRACE(input.path);
    EXPECT_EQ(failureOf([&] { TableImport::table(input.path); }), input.cause);
  }
  const std::vector<std::filesystem::path> two = {inputs[2].path, inputs[5].path};  // 标题.csv, 标题后逗号.csv
  EXPECT_EQ(failureOf([&] { TableImport::tables(two); }),
            "所选的 2 个文件中都没有可导入的数据：" + two[0].string() + " 只有标题行，没有数据行；" + two[1].string() +
                " 只有标题行，数据行中没有任何值");

  const std::filesystem::path one = folder / "一行.csv";
  platform::writeFileAtomically(one, "报告编码,单位名称\n,\n , 甲\n");
  const std::vector<std::filesystem::path> withOne = {two[0], one, two[1]};
  const std::vector<table::Table> read = TableImport::tables(withOne);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[1].rowCount(), 2u);
  EXPECT_EQ(read[2].rowCount(), 3u);
  // A value below a header of no name is something to import.
  const std::filesystem::path unnamed = folder / "无名.csv";
  platform::writeFileAtomically(unnamed, ",\n1,\n");
  EXPECT_EQ(TableImport::table(unnamed).rowCount(), 1u);
}

// A file read in pieces is decided once all of them are read: a value in a later piece is enough.
TEST(EmptyImport, PiecesAreDecidedOnTheWholeFile) {
  veltora::testing::TempFolder folder;
  const std::filesystem::path late = folder / "迟.csv";
  std::string text = "报告编码\n";
  for (int row = 0; row < 25; ++row) text += " \n";
  platform::writeFileAtomically(late, text + "甲\n");
  const std::filesystem::path commas = folder / "逗号.csv";
  platform::writeFileAtomically(commas, "a,b\n,\n,\n,\n");
  using Format = TableImport::Format;
  std::vector<std::size_t> pieces;
  TableImport::PieceListener listener;
  listener.piece = [&pieces](const table::Table& rows, std::size_t, std::size_t) { pieces.push_back(rows.rowCount()); };
  const std::vector<std::filesystem::path> both = {commas, late};
  const std::vector<Format> formats = {Format::Csv, Format::Csv};
  TableImport::pieces(both, formats, 10, listener);
  EXPECT_EQ(pieces, (std::vector<std::size_t>{3, 10, 10, 6}));
  EXPECT_EQ(failureOf([&] { TableImport::pieces(std::span(&commas, 1), std::span(formats).first(1), 10, listener); }),
            "文件 " + commas.string() + " 中没有可导入的数据：只有标题行，数据行中没有任何值");
}

TEST(EmptyImport, AValueIsAnyCellButAMissingOneOrBlankText) {
  using testsupport::M;
  struct Case {
    const char* label;
    Column column;
    bool value;
  };
  const std::vector<Case> cases = {
      {"texts of white space", Column::fromCells({Cell::text(" "), M(), Cell::text("\t\u3000\u00a0"), Cell::text("")}), false},
      {"marks of no value", Column::texts({"NA", "nan", "NULL", "None", "#N/A", "N/A", "null"}), false},
      {"objects: marks of no value", Column::objects({Cell::text("NaN"), Cell::text("<NA>"), M()}), false},
      {"a mark among blanks is one with them", Column::texts({"NA", " "}), false},
      {"a mark with a blank is a text", Column::texts({" NA"}), true},
      {"a word that starts like a mark", Column::texts({"NAME"}), true},
      {"a text after many blanks", Column::fromCells({Cell::text(" "), Cell::text(" "), Cell::text("  x ")}), true},
      {"a zero-width space is a character", Column::fromCells({Cell::text("\u200b")}), true},
      {"missing numbers", Column::float64s({std::nan(""), std::nan("")}), false},
      {"a zero", Column::fromCells({M(), Cell::integer(0)}), true},
      {"false", Column::bools({0}), true},
      {"missing dates", Column::datetimes({Column::kNaT}), false},
      {"objects: none and blanks", Column::objects({Cell::none(), Cell::text(" "), M()}), false},
      {"objects: a number", Column::objects({Cell::text(" "), Cell::number(1.5)}), true},
      {"no cells", Column::texts({}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(columnHoldsValue(c.column), c.value);
  }
}

TEST(EmptyImport, AFileWithAValueIsEnoughAndEveryEmptyOneIsNamed) {
  struct Case {
    const char* label;
    std::vector<ImportedFile> files;
    std::string failure;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"a value", {{"a.csv", true, 3, true}}, ""},
      {"a header alone beside a value", {{"一月.xlsx", true, 0, false}, {"二月.xlsx", true, 5, true}}, ""},
      {"no files (the caller's own case)", {}, ""},
      {"nothing", {{"a.csv", false, 0, false}}, "文件 a.csv 中没有可导入的数据：表格是空的，连标题行也没有"},
      {"rows of nothing below no header", {{"a.csv", false, 19, false}},
       "文件 a.csv 中没有可导入的数据：表格是空的，连标题行也没有"},
      {"a header alone", {{"/数据/一月.xlsx", true, 0, false}},
       "文件 /数据/一月.xlsx 中没有可导入的数据：只有标题行，没有数据行"},
      {"a header above rows of nothing", {{"一月.csv", true, 3, false}},
       "文件 一月.csv 中没有可导入的数据：只有标题行，数据行中没有任何值"},
      {"several, none with a value",
       {{"一月.xlsx", true, 0, false}, {"二月.csv", false, 0, false}},
       "所选的 2 个文件中都没有可导入的数据：一月.xlsx 只有标题行，没有数据行；二月.csv 表格是空的，连标题行也没有"},
      {"more than a few: the first named, the rest counted",
       {{"一月.xlsx", true, 0, false}, {"二月.csv", false, 0, false}, {"三月.csv", true, 4, false},
        {"四月.csv", true, 0, false}, {"五月.csv", true, 0, false}},
       "所选的 5 个文件中都没有可导入的数据：一月.xlsx 只有标题行，没有数据行；二月.csv 表格是空的，连标题行也没有；"
       "三月.csv 只有标题行，数据行中没有任何值；另有 2 个文件也没有可导入的数据"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(failureOf([&] { refuseEmptyImport(c.files); }), c.failure);
  }
  // A thousand header-only files chosen at once: a sentence of a few lines, not of every file.
  std::vector<ImportedFile> many;
  for (int month = 0; month < 1000; ++month) many.push_back({"/数据/导出/" + std::to_string(month) + ".csv", true, 0, false});
  const std::string refusal = failureOf([&] { refuseEmptyImport(many); });
  EXPECT_EQ(refusal.rfind("所选的 1,000 个文件中都没有可导入的数据：/数据/导出/0.csv 只有标题行，没有数据行；", 0), 0u) << refusal;
  EXPECT_NE(refusal.find("；另有 997 个文件也没有可导入的数据"), std::string::npos);
  EXPECT_LT(refusal.size(), 300u);
}

}  // namespace empty_import_test
}  // namespace veltora::io
