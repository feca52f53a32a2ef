// How a table view shows the cells of a column, and which of them it must make room for.
//
// A view shows each cell's text form (Column::text), with one exception: a column whose numbers are
// all whole (a count that a missing count made decimal, in a pivot, a merge or a workbook column
// with a blank) shows its numbers as whole numbers and its missing cells empty: "3384", not
// "3384.0"; "", not "nan".
//
// A value a user reads (a number, date, time or code) is never shown cut: a view makes a column at
// least as wide as the widest such text it shows. Measuring a text in a font is a call into Tk, so a
// column gives only the few texts that can be the widest. Texts are told apart by what they are
// made of (their digits, their CJK ideographs and each other character, in any order): in the
// fonts of a user interface every digit has one width and so has every ideograph, so texts made of
// the same characters are equally wide. Each such kind is bounded by the widths its characters can
// have relative to a digit's, and a kind that cannot reach the narrowest width another kind is
// sure to have is left out.
//
// What this does not see: a font whose digits (proportional figures) or ideographs differ in width,
// kerning between characters, and a text that is no value (a free text or a name may show cut at
// its column's width). Plain C++, no Tk; the functions keep no state and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"

namespace veltora::table {

// Whether a view shows the numbers of `column` whole: a Float64 column whose every value is whole
// and less than 1e16 in size (where the text form would turn to an exponent) or missing, or an
// Object column that holds a number, every number of which is so. One pass over the column.
bool showsWholeNumbers(const Column& column);
// showsWholeNumbers of each column of `table`, by position.
std::vector<std::uint8_t> wholeNumberColumns(const Table& table);

// The text a view shows for a cell: its text form, except in a column that shows whole numbers
// (`whole`, from showsWholeNumbers), where a number reads as a whole number and a missing cell is
// empty.
std::string shownText(const Column& column, std::size_t row, bool whole);

// Whether a view must show `text` whole: a number, date, time or code, that is at most 64
// characters in one to three words a single space apart, each word holding an ASCII digit and at
// least half of it ASCII letters and digits ("3821602", "-0.5", "1e-300", "2022-01-01 00:00:00",
// "12:30", "国械注准20153460001", "京械备20150012号", "H20003263"); not "-", "不详", "第2批" or a
// sentence with a date in it.
bool isValueText(std::string_view text);

// What a view measures so that no value of a column shows cut: `texts`, each to be measured in the
// view's font, and `beyond`, the width (in widths of a digit of that font) that the value texts not
// among them may need at most (0 when every text that can be the widest is among them).
struct ValueWidths {
  std::vector<std::string> texts;
  double beyond = 0;
  bool empty() const { return texts.empty() && beyond == 0; }
};
// Of the cells of `column` whose shown text (shownText with `whole`) is a value, the texts that can
// be the widest, at most `most` of them. Typed columns are read without making a text per cell:
// whole numbers by their extremes, decimals and date-times by the kind of text their value gives,
// texts of a Text column once per distinct text the rows use.
ValueWidths widestValueTexts(const Column& column, bool whole, std::size_t most = 4);
// The same of the value texts among `texts` (a list a view fills itself).
ValueWidths widestValueTexts(std::span<const std::string> texts, std::size_t most = 4);

}  // namespace veltora::table
