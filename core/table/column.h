// Typed, immutable column buffers shared between table copies.
//
// A Column is a cheap handle to an immutable buffer: copying a Column (or a Table) shares the
// buffer, and a write through Column::set copies the buffer first when anyone else still holds it
// (copy-on-write), so a copy handed to a dialog or worker never sees later edits. Handles are not
// synchronised; distinct handles to one buffer may be used from different threads.
//
// Types follow the source tool's table library:
//   Int64    whole numbers, never missing (a whole-number column with a blank is Float64);
//   Float64  decimals; missing is NaN ("nan");
//   Bool     True/False, never missing (booleans with a blank are Object);
//   DateTime date-times; missing is NaT ("NaT");
//   Text     texts and missing values only, dictionary-encoded (each distinct text stored once);
//   Object   anything else: mixed kinds, None, lists, mappings.
// Missing values are marked in the buffer itself (NaN, NaT, a reserved code, a missing Cell); the
// types that cannot be missing have no marker at all.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/cell.h"

namespace veltora::table {

enum class ColumnType : uint8_t { Int64, Float64, Bool, DateTime, Text, Object };

// What the values of a date or time column stand for, beyond their type: the calendar days of a
// DateTime column (every value at midnight), or the times of day of a Text column (every text
// "HH:MM:SS", with ".ffffff" after it when there are fractions of a second). A mark only: the
// values and their text forms are those of the type. Set where a column is made so (a workbook
// cell's number format that shows a date or a time alone, a series of days), and kept by copies,
// row picks (take: slices, sorting, filtering, de-duplication, joins) and by the concatenation of
// pieces of one kind; a date-time column stays None even when all its times are 00:00.
enum class DateKind : uint8_t { None, Date, TimeOfDay };

// A 64-bit hash of the bytes of `text`, the one the text dictionaries use: quick for short and long
// texts alike, good enough for hash tables (not for anything an adversary must not forge).
uint64_t hashBytes(std::string_view text);

// Whether `text` is a time of day as a TimeOfDay column holds it: "HH:MM:SS" (00:00:00 to
// 23:59:59), optionally followed by "." and six digits.
bool isTimeOfDayText(std::string_view text);

// Name of a type for messages: "int64", "float64", "bool", "datetime64", "text", "object".
const char* typeName(ColumnType type);

// Distinct texts stored once, addressed by code. Immutable once built and shared by the columns
// that use it.
class TextDictionary {
 public:
  size_t size() const { return offsets_.size() - 1; }
  std::string_view at(uint32_t code) const {
    return std::string_view(bytes_).substr(offsets_[code], offsets_[code + 1] - offsets_[code]);
  }

 private:
  friend class Column;
  friend class TextColumnBuilder;
  std::string bytes_;
  std::vector<uint32_t> offsets_{0};
};

struct ColumnData;

// Reads a Text column's cell codes in the width the column keeps them (Column::codes()), without
// making the 4-byte codes: for loops over a column read once.
class CodeReader {
 public:
  uint32_t operator[](size_t row) const {
    if (width_ == 1) return narrow_[row] == 0xFF ? kMissing : narrow_[row];
    if (width_ == 2) return middle_[row] == 0xFFFF ? kMissing : middle_[row];
    return wide_[row];
  }
  size_t size() const { return size_; }

 private:
  friend struct ColumnData;
  static constexpr uint32_t kMissing = UINT32_MAX;  // Column::kMissingCode
  const uint8_t* narrow_ = nullptr;
  const uint16_t* middle_ = nullptr;
  const uint32_t* wide_ = nullptr;
  int width_ = 4;
  size_t size_ = 0;
};

class Column {
 public:
  static constexpr uint32_t kMissingCode = UINT32_MAX;  // Text: a missing cell
  static constexpr int64_t kNaT = INT64_MIN;             // DateTime: a missing cell

  Column();  // an empty Object column
  static Column int64s(std::vector<int64_t> values);
  static Column float64s(std::vector<double> values);  // NaN marks missing
  static Column bools(std::vector<uint8_t> values);
  static Column datetimes(std::vector<int64_t> nanoseconds);  // kNaT marks missing
  static Column texts(const std::vector<std::string>& values);  // no missing cells
  // The same column as texts() of the texts stored back to back in `bytes`: text i runs from
  // ends[i - 1] (0 for the first) to ends[i]. When no text repeats, `bytes` becomes the dictionary
  // as it is, without a copy: meant for columns of long, mostly distinct texts built in pieces.
  static Column packedTexts(std::string bytes, std::vector<uint32_t> ends);
  static Column textCodes(std::vector<uint32_t> codes, std::shared_ptr<const TextDictionary> dict);
  static Column objects(std::vector<Cell> cells);  // kept as Object whatever the cells hold
  // Type inference over raw cells, as the table library does when it reads a workbook: all whole
  // numbers → Int64; whole and decimal numbers, or numbers with missing cells → Float64; all
  // booleans → Bool; date-times with or without missing → DateTime; texts with or without missing
  // → Text; nothing but missing cells (or no cells) → Float64; any other mix (None included) →
  // Object.
  static Column fromCells(const std::vector<Cell>& cells);
  // `size` missing cells of the given type (Int64 becomes Float64, Bool becomes Object).
  static Column missing(ColumnType type, size_t size);

  ColumnType type() const;
  size_t size() const;

  DateKind dateKind() const { return dateKind_; }
  // The same column (sharing its buffer) marked `kind` when its values fit the mark (Date: a
  // DateTime column whose every value is at midnight or missing; TimeOfDay: a Text column whose
  // every text is a time of day), otherwise unmarked. DateKind::None takes the mark off.
  Column withDateKind(DateKind kind) const;

  bool isMissing(size_t row) const;  // no value (None is a value)
  bool isNa(size_t row) const;       // missing or None
  Cell at(size_t row) const;
  // The text form of the cell (textForm), except that a missing date is "NaT".
  std::string text(size_t row) const;

  // Typed views; the caller checks type() first (programmer error otherwise).
  std::span<const int64_t> int64s() const;     // Int64 and DateTime
  std::span<const double> float64s() const;    // Float64
  std::span<const uint8_t> bools() const;      // Bool
  // Text: the codes at 4 bytes a cell. A column that a TextColumnBuilder made (every text column
  // a reader makes) keeps its codes in fewer bytes and makes these on the first call, once;
  // codeReader() reads the codes as kept.
  std::span<const uint32_t> codes() const;
  CodeReader codeReader() const;               // Text
  const TextDictionary& dictionary() const;    // Text
  const std::shared_ptr<const TextDictionary>& sharedDictionary() const;
  std::span<const Cell> cells() const;         // Object
  // Text: the text of a row that is not missing.
  std::string_view textAt(size_t row) const;

  // Rows picked by position, in the order given; kMissingRow gives a missing cell (an Int64 column
  // then becomes Float64 and a Bool column Object, as the table library does).
  static constexpr uint32_t kMissingRow = UINT32_MAX;
  Column take(std::span<const uint32_t> rows) const;

  // Writes one cell, copying the buffer first if it is shared. A value the type cannot hold widens
  // the column (Int64 → Float64 for a decimal or missing value, anything else → Object). Writing a
  // text into a Text column re-encodes the column (linear time): meant for single edits, not loops.
  // A value that does not fit the column's DateKind (a time of day in a Date column) takes the mark
  // off.
  void set(size_t row, const Cell& value);

  // True when both handles share one buffer (tests of copy-on-write).
  bool sharesBufferWith(const Column& other) const { return data_ == other.data_; }

 private:
  friend class PackedTextsBuilder;
  friend class TextColumnBuilder;
  // packedTexts with each text's hash worked out already.
  static Column packedTexts(std::string bytes, std::vector<uint32_t> ends, const std::vector<uint64_t>& hashes);
  explicit Column(std::shared_ptr<ColumnData> data);
  Column takeRows(std::span<const uint32_t> rows) const;
  std::shared_ptr<ColumnData> data_;
  DateKind dateKind_ = DateKind::None;
};

// The column's values as numbers: whole and decimal numbers as they are, booleans as 1 and 0, and
// NaN for a missing cell and for any other value (None, a text, a date-time, a list, a mapping).
// Typed columns are read at once, not cell by cell.
std::vector<double> numbersOrNaN(const Column& column);

// Builds a Text column one cell at a time, storing each distinct text once.
class TextColumnBuilder {
 public:
  TextColumnBuilder();
  ~TextColumnBuilder();
  TextColumnBuilder(const TextColumnBuilder&) = delete;
  TextColumnBuilder& operator=(const TextColumnBuilder&) = delete;

  void reserve(size_t rows);
  uint32_t code(std::string_view text);  // the code of `text`, adding it when new
  void append(std::string_view text) { codes_.push(code(text)); }
  void appendMissing() { codes_.push(Column::kMissingCode); }
  void appendCode(uint32_t code) { codes_.push(code); }
  size_t rows() const { return codes_.size(); }
  Column finish();
  // Builders that encode each other's texts: finish() that also gives each code's hash tag, and
  // code() of a text whose tag is known, so a text is hashed once however often it is re-encoded.
  Column finish(std::vector<uint32_t>& tags);
  uint32_t codeTagged(std::string_view text, uint32_t tag) { return code(text, static_cast<uint64_t>(tag) << 32); }
  // The hash tag of a text, worked out ahead (on another thread) for codeTagged and appendTagged.
  static uint32_t tagOf(std::string_view text);
  void appendTagged(std::string_view text, uint32_t tag) { codes_.push(codeTagged(text, tag)); }
  // Room for `texts` distinct texts of `bytes` bytes in all, so that the dictionary does not grow
  // (and copy itself) on the way there. Room for texts that never come is never touched; the hash
  // slots are made at once when most cells so far held a new text.
  void reserveTexts(size_t texts, size_t bytes);
  size_t textCount() const;
  size_t textBytes() const;
  // No new texts come: gives back the slots that find a text's code. Cells are still appended by
  // appendCode and appendMissing, but code(), append() and finish(tags) may not be called until
  // finish(). A reader that builds many columns at once ends all their lookups before it finishes
  // the columns one by one.
  void endLookup();

 private:
  friend class Column;
  uint32_t code(std::string_view text, uint64_t hash);  // `hash` is hashBytes(text)
  void grow();
  void resizeSlots(size_t count);
  // The codes, in as few bytes as the dictionary needs so far (most columns of an export hold a
  // few hundred distinct texts at most): a reader builds all of a sheet's columns at once, and
  // 4 bytes a cell for each would be most of what it holds. The largest code of a width marks a
  // missing cell. The column keeps them so (Column::codes() makes the 4-byte codes on first use).
  class Codes {
   public:
    void push(uint32_t code) {
      if (width_ == 1) {
        if (code < 0xFF || code == Column::kMissingCode) {
          narrow_.push_back(static_cast<uint8_t>(code < 0xFF ? code : 0xFF));
          return;
        }
      } else if (width_ == 2) {
        if (code < 0xFFFF || code == Column::kMissingCode) {
          middle_.push_back(static_cast<uint16_t>(code < 0xFFFF ? code : 0xFFFF));
          return;
        }
      } else {
        wide_.push_back(code);
        return;
      }
      widen(code < 0xFFFF ? 2 : 4);
      push(code);
    }
    size_t size() const { return width_ == 1 ? narrow_.size() : width_ == 2 ? middle_.size() : wide_.size(); }
    void reserve(size_t rows);
    void moveInto(ColumnData& data);  // the buffer is empty after

   private:
    void widen(int width);
    int width_ = 1;
    size_t reserved_ = 0;
    std::vector<uint8_t> narrow_;
    std::vector<uint16_t> middle_;
    std::vector<uint32_t> wide_;
  };
  std::shared_ptr<TextDictionary> dict_;
  std::vector<uint64_t> slots_;  // open addressing: hash tag << 32 | code + 1, 0 = empty
  Codes codes_;
};

// Builds a Text column of texts made in parallel: each piece of `grain` consecutive texts is written
// back to back into a buffer of its own, and finish() joins the pieces into Column::packedTexts.
// The pieces depend only on the count and the grain, so the column is the same on any number of
// threads, and equals Column::texts of the same texts.
class PackedTextsBuilder {
 public:
  PackedTextsBuilder(size_t count, size_t grain);
  // Makes texts [first, last): write(i, out) appends text i to `out`. Runs the pieces in parallel;
  // call it for consecutive stretches, in order, covering [0, count), then finish().
  void make(size_t first, size_t last, const std::function<void(size_t index, std::string& out)>& write);
  Column finish();

 private:
  size_t count_;
  size_t grain_;
  std::vector<std::string> pieces_;
  std::vector<std::vector<uint32_t>> lengths_;
};

}  // namespace veltora::table
