// Text columns built in parallel (from hashed lists, packed buffers and pieces) equal the column built
// one text at a time, on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/thread_pool.h"
#include "core/table/column.h"

namespace veltora::table {
namespace text_columns_test {

// The column of `texts` entered one at a time: the reference.
Column oneByOne(const std::vector<std::string>& texts) {
  TextColumnBuilder builder;
  for (const std::string& text : texts) builder.append(text);
  return builder.finish();
}

void expectSameColumn(const Column& actual, const Column& expected) {
  ASSERT_EQ(actual.type(), ColumnType::Text);
  ASSERT_EQ(actual.size(), expected.size());
  const auto actualCodes = actual.codes();
  const auto expectedCodes = expected.codes();
  for (size_t row = 0; row < expected.size(); ++row) ASSERT_EQ(actualCodes[row], expectedCodes[row]) << "row " << row;
  ASSERT_EQ(actual.dictionary().size(), expected.dictionary().size());
  for (uint32_t code = 0; code < expected.dictionary().size(); ++code)
    ASSERT_EQ(actual.dictionary().at(code), expected.dictionary().at(code)) << "code " << code;
}

Column packed(const std::vector<std::string>& texts) {
  std::string bytes;
  std::vector<uint32_t> ends;
  for (const std::string& text : texts) {
    bytes += text;
    ends.push_back(static_cast<uint32_t>(bytes.size()));
  }
  return Column::packedTexts(std::move(bytes), std::move(ends));
}

// Long texts, most distinct, some repeated far apart, a few empty: enough for several pieces.
std::vector<std::string> manyTexts(size_t count) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < count; ++i) {
    if (i % 97 == 5) {
      texts.emplace_back();
    } else if (i % 7 == 3) {
      texts.push_back("重复的长文本" + std::to_string(i % 50) + std::string(40, 'x'));
    } else {
      texts.push_back("型号：M" + std::to_string(i) + "   \n规格：" + std::string(i % 300, 'a' + i % 26));
    }
  }
  return texts;
}

class TextColumns : public ::testing::Test {
 protected:
  void TearDown() override { platform::setThreadCount(0); }
};

TEST_F(TextColumns, PackedTextsEqualTheColumnBuiltOneAtATime) {
  const std::vector<std::vector<std::string>> lists = {
      {},
      {""},
      {"甲", "乙", "丙"},
      {"甲", "", "甲", "乙", "", "乙", "甲"},
      {"ab", "a", "b", "", "ba", "ab"},  // texts that are parts of each other's bytes
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(::testing::Message() << list.size() << " texts");
    expectSameColumn(packed(list), oneByOne(list));
    expectSameColumn(Column::texts(list), oneByOne(list));
  }
}

TEST_F(TextColumns, DistinctPackedTextsKeepTheirBuffer) {
  std::string bytes = "第一条第二条第三条";
  const char* buffer = bytes.data();
  const Column column = Column::packedTexts(std::move(bytes), {9, 18, 27});
  EXPECT_EQ(column.textAt(1), "第二条");
  EXPECT_EQ(column.dictionary().at(0).data(), buffer);
}

TEST_F(TextColumns, LongListsAreTheSameOnOneAndEightThreads) {
  const std::vector<std::string> texts = manyTexts(40'000);
  const Column expected = oneByOne(texts);
  ASSERT_LT(expected.dictionary().size(), texts.size());
  for (size_t threads : {1, 8}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    platform::setThreadCount(threads);
    expectSameColumn(Column::texts(texts), expected);
    expectSameColumn(packed(texts), expected);
    // Pieces of 1,000 texts made in stretches that cut pieces, as a caller reporting progress does.
    PackedTextsBuilder builder(texts.size(), 1000);
    const size_t stretches[] = {0, 37, 1500, 1501, 22'222, texts.size()};
    for (size_t i = 0; i + 1 < std::size(stretches); ++i) {
      builder.make(stretches[i], stretches[i + 1], [&](size_t index, std::string& out) { out += texts[index]; });
    }
    expectSameColumn(builder.finish(), expected);
  }
}

TEST_F(TextColumns, PiecesOfAnEmptyListGiveAnEmptyColumn) {
  PackedTextsBuilder builder(0, 64);
  builder.make(0, 0, [](size_t, std::string&) { FAIL(); });
  const Column column = builder.finish();
  EXPECT_EQ(column.type(), ColumnType::Text);
  EXPECT_EQ(column.size(), 0u);
}

// Texts that share a hash tag are still told apart by their bytes, whatever their length and
// wherever they differ (the first, a middle or the last byte), and each is found again.
TEST_F(TextColumns, TextsSharingATagAreToldApartByEveryByte) {
  TextColumnBuilder builder;
  std::vector<std::string> texts{""};
  for (size_t length = 1; length <= 40; ++length) {
    const std::string base(length, 'a');
    texts.push_back(base);
    for (size_t at : {size_t{0}, length / 2, length - 1}) {
      std::string other = base;
      other[at] = 'b';
      texts.push_back(other);
    }
  }
  std::vector<uint32_t> codes;
  for (const std::string& text : texts) codes.push_back(builder.codeTagged(text, 7));
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(builder.codeTagged(texts[i], 7), codes[i]) << "'" << texts[i] << "'";
  }
  const Column column = builder.finish();
  std::vector<std::string> stored;
  for (uint32_t code = 0; code < column.dictionary().size(); ++code) {
    stored.emplace_back(column.dictionary().at(code));
  }
  std::vector<std::string> distinct;
  for (const std::string& text : texts) {
    if (std::find(distinct.begin(), distinct.end(), text) == distinct.end()) distinct.push_back(text);
  }
  EXPECT_EQ(stored, distinct);
}

// A built column keeps its codes in as few bytes as its dictionary needs, a missing cell marked by
// the width's largest value: every cell reads back the same whichever width the column ended in
// and however the width grew, also after picking rows and writing a cell.
TEST_F(TextColumns, BuiltColumnsReadTheSameAtEveryCodeWidth) {
  // Distinct texts around each width's limits (255 and 65,535 codes fit in one and two bytes
  // besides the marker).
  for (size_t distinct : {size_t{1}, size_t{254}, size_t{255}, size_t{256}, size_t{65'534}, size_t{65'535},
                          size_t{65'536}, size_t{70'000}}) {
    SCOPED_TRACE(::testing::Message() << distinct << " distinct texts");
    // Missing cells first, in the middle of each width and last; every text twice, far apart.
    std::vector<std::string> cells;  // "" stands for a missing cell here
    std::vector<bool> missing;
    auto add = [&](std::string text, bool none) {
      cells.push_back(std::move(text));
      missing.push_back(none);
    };
    add("", true);
    for (size_t round = 0; round < 2; ++round) {
      for (size_t i = 0; i < distinct; ++i) {
        add("t" + std::to_string(i), false);
        if (i == 200 || i == 60'000) add("", true);
      }
    }
    add("", true);
    TextColumnBuilder builder;
    for (size_t row = 0; row < cells.size(); ++row) {
      if (missing[row]) {
        builder.appendMissing();
      } else {
        builder.append(cells[row]);
      }
    }
    const Column column = builder.finish();
    ASSERT_EQ(column.size(), cells.size());
    ASSERT_EQ(column.dictionary().size(), distinct);
    const auto codes = column.codes();
    ASSERT_EQ(codes.size(), cells.size());
    for (size_t row = 0; row < cells.size(); ++row) {
      ASSERT_EQ(column.isMissing(row), missing[row]) << "row " << row;
      ASSERT_EQ(column.codeReader()[row], codes[row]) << "row " << row;
      if (missing[row]) {
        ASSERT_EQ(codes[row], Column::kMissingCode) << "row " << row;
        ASSERT_TRUE(column.at(row).isMissing()) << "row " << row;
      } else {
        ASSERT_EQ(column.textAt(row), cells[row]) << "row " << row;
        ASSERT_EQ(column.text(row), cells[row]) << "row " << row;
      }
    }
    // Rows picked, a missing row among them, stay the same texts.
    const std::vector<uint32_t> rows{static_cast<uint32_t>(cells.size() - 1), 0, Column::kMissingRow, 1,
                                     static_cast<uint32_t>(cells.size() - 2)};
    const Column picked = column.take(rows);
    ASSERT_EQ(picked.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const bool none = rows[i] == Column::kMissingRow || missing[rows[i]];
      ASSERT_EQ(picked.isMissing(i), none) << "picked " << i;
      ASSERT_EQ(picked.codes()[i] == Column::kMissingCode, none) << "picked " << i;
      if (!none) {
        EXPECT_EQ(picked.textAt(i), cells[rows[i]]) << "picked " << i;
      }
    }
    // A cell written in a copy: the copy reads the new text and a missing cell, the column is as it was.
    Column copy = column;
    copy.set(1, Cell::text("新"));
    copy.set(2, Cell());
    EXPECT_EQ(copy.textAt(1), "新");
    EXPECT_TRUE(copy.isMissing(2));
    for (size_t row = 0; row < cells.size(); row += row == 0 ? 3 : 997) {
      ASSERT_EQ(copy.isMissing(row), missing[row]) << "row " << row;
      ASSERT_EQ(copy.text(row), column.text(row)) << "row " << row;
    }
    EXPECT_EQ(column.textAt(1), cells[1]);
    EXPECT_EQ(column.textAt(2), cells[2]);
  }
}

// A cell code past what a width holds widens the codes at once, whatever width they had.
TEST_F(TextColumns, LargeCodesAppendedWidenTheCodes) {
  TextColumnBuilder builder;
  builder.appendCode(3);
  builder.appendMissing();
  builder.appendCode(70'000);
  builder.appendCode(254);
  builder.appendMissing();
  const std::vector<uint32_t> expected{3, Column::kMissingCode, 70'000, 254, Column::kMissingCode};
  const Column column = builder.finish();
  const auto codes = column.codes();
  EXPECT_EQ(std::vector<uint32_t>(codes.begin(), codes.end()), expected);
}

// Several threads asking for the 4-byte codes of one shared column at once get the same codes,
// made once.
TEST_F(TextColumns, FourByteCodesAreMadeOnceForAllThreads) {
  TextColumnBuilder builder;
  for (size_t i = 0; i < 100'000; ++i) {
    if (i % 13 == 0) {
      builder.appendMissing();
    } else {
      builder.append("值" + std::to_string(i % 300));
    }
  }
  const Column column = builder.finish();
  std::vector<const uint32_t*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      const Column handle = column;
      seen[t] = handle.codes().data();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const uint32_t* data : seen) EXPECT_EQ(data, seen.front());
  const auto codes = column.codes();
  for (size_t row = 0; row < column.size(); ++row) {
    ASSERT_EQ(codes[row], row % 13 == 0 ? Column::kMissingCode : column.codeReader()[row]) << "row " << row;
    if (row % 13 != 0) {
      ASSERT_EQ(column.textAt(row), "值" + std::to_string(row % 300)) << "row " << row;
    }
  }
}

}  // namespace text_columns_test
}  // namespace veltora::table
