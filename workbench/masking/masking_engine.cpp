/*
 * Masks personal and identifying data in report tables and brings the reversible part back from a
 * key file. Three steps work on copies of a table: names beside a role keyword are blanked by a
 * regular expression, values of chosen columns are blanked where they recur in other columns, and
 * the chosen columns themselves get random pseudonyms with a map for each column.
 * maskDeviceReports runs them in that order, because the second step needs the real values that
 * the third one replaces. writeMaskedPair stores workbook and key text together, and
 * restoreFromKeyText parses that text and reverses the pseudonyms. The two blanking steps leave
 * nothing in the keys to undo them.
 */
#include "workbench/masking/masking_engine.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "core/io/json_parse.h"
#include "core/io/write.h"
#include "core/platform/crypto.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/xml.h"
#include "core/text/excerpt.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;

// ------------------------------------------------------------------------------------ name lists

std::vector<std::string> splitNameList(std::string_view text) {
  // Empty pieces are kept: "a||b" gives "a", "" and "b", and an empty text gives one empty item,
  // so the result has at least one element. joinNameList turns the result back into the same text.
  std::vector<std::string> out;
  for (;;) {
    const std::size_t bar = text.find('|');
    out.emplace_back(text.substr(0, bar));
    if (bar == std::string_view::npos) return out;
    text.remove_prefix(bar + 1);
  }
}

std::string joinNameList(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "|" : "") + items[i];
  return out;
}

NameLists defaultNameLists() { return {splitNameList(kDefaultSurnames), splitNameList(kDefaultKeywords)}; }

namespace {

// Enough for element content, the one place it is used. Quotation marks are left alone, so the
// result does not fit an attribute value.
std::string xmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string element(std::string_view name, std::string_view text) {
  // An empty list can be written this way, but readMaskNameText refuses an element without
  // content, so such a file does not load again.
  if (text.empty()) return "<" + std::string(name) + " />";
  return "<" + std::string(name) + ">" + xmlEscape(text) + "</" + std::string(name) + ">";
}

}  // namespace

std::string maskNameXml(std::string_view surnames, std::string_view keywords) {
  return "<?xml version='1.0' encoding='utf-8'?>\n<maskname>" + element("surnames", surnames) +
         element("keywords", keywords) + "</maskname>";
}

void writeMaskNameFile(const std::filesystem::path& file, std::string_view surnames, std::string_view keywords) {
  platform::writeFileAtomically(file, maskNameXml(surnames, keywords));
}

std::string readMaskNameText(const std::filesystem::path& file, std::string_view name) {
  const platform::XmlDocument document =
      platform::XmlDocument::load(file, platform::XmlWhitespace::Drop, platform::kListFileLimit);
  const platform::XmlElement found = document.root().child(name);
  if (!found) throw Error(file.string() + ": 缺少元素 " + std::string(name));
  std::string text = found.text();
  if (text.empty()) throw Error(file.string() + ": 元素 " + std::string(name) + " 没有内容");
  return text;
}

NameLists readNameLists(const std::filesystem::path& file) {
  // Both lists come from the file or neither does: a missing or empty element throws before
  // anything is returned.
  NameLists lists;
  lists.surnames = splitNameList(readMaskNameText(file, "surnames"));
  lists.keywords = splitNameList(readMaskNameText(file, "keywords"));
  return lists;
}

// ------------------------------------------------------------------------------ masking steps

bool isReportCodeColumn(std::string_view name) {
  // Columns with these names are passed over by removeNames and as targets in
  // replaceRelatedValues, and writeMaskedWorkbook stores them as text.
  return name == "报告编码" || name == "报告表编码" || name == "合并报告编码";
}

std::string namePattern(const NameLists& lists) {
  const std::string surnames = joinNameList(lists.surnames);
  const std::string keywords = joinNameList(lists.keywords);
  // Two alternatives, keyword before name or name before keyword. Groups 1 and 4 are the keyword
  // and groups 2 and 3 the name; replaceNames relies on these numbers. The surnames stand inside a
  // character class, so a single character from the list starts a name, and up to two more Han
  // characters are taken with it.
  return "(" + keywords + R"()\s*([)" + surnames + R"(][\u4e00-\u9fa5]{0,2})|([)" + surnames +
         R"(][\u4e00-\u9fa5]{0,2})\s*()" + keywords + ")";
}

namespace {

std::string replaceNames(const text::Regex& pattern, const std::string& source) {
  const std::vector<text::Match> matches = pattern.findAll(source);
  if (matches.empty()) return source;
  std::string out;
  std::size_t done = 0;
  for (const text::Match& match : matches) {
    out.append(source, done, match.begin() - done);
    // Just one of groups 1 and 4 takes part in a match, so the keyword is kept on its own side of
    // the mask. White space between keyword and name belongs to neither group and is dropped: with
    // keyword 医生 and surname 李, "医生 李某某，" becomes 医生, the mask text and "，".
    if (auto role = match.group(1)) out += *role;
    out += kMaskText;
    if (auto role = match.group(4)) out += *role;
    done = match.end();
  }
  out.append(source, done);
  return out;
}

// A rewritten Text column, each distinct text rewritten once; nullopt when nothing changed.
std::optional<Column> rewriteTexts(const Column& column, const std::function<std::string(const std::string&)>& rewrite) {
  if (column.type() == ColumnType::Text) {
    const table::TextDictionary& dict = column.dictionary();
    // Indexed by dictionary code, so the rows below need no further call of `rewrite`. A text that
    // fills 10000 rows is matched once.
    std::vector<std::string> rewritten(dict.size());
    bool changed = false;
    for (uint32_t code = 0; code < dict.size(); ++code) {
      const std::string original(dict.at(code));
      rewritten[code] = rewrite(original);
      changed = changed || rewritten[code] != original;
    }
    if (!changed) return std::nullopt;
    table::TextColumnBuilder builder;
    builder.reserve(column.size());
    for (uint32_t code : column.codes()) {
      // This test has to come first: the missing code is no index into `rewritten`.
      if (code == Column::kMissingCode) builder.appendMissing();
      else builder.append(rewritten[code]);
    }
    return builder.finish();
  }
  // In an Object column just the text cells are rewritten, and numbers and other values stay as
  // they are. Columns of the remaining types hold no text and are reported as unchanged.
  if (column.type() != ColumnType::Object) return std::nullopt;
  std::vector<Cell> cells(column.cells().begin(), column.cells().end());
  bool changed = false;
  for (Cell& cell : cells) {
    if (!cell.isText()) continue;
    std::string rewritten = rewrite(cell.asText());
    if (rewritten != cell.asText()) {
      cell = Cell::text(std::move(rewritten));
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return Column::objects(std::move(cells));
}

}  // namespace

Table removeNames(const Table& df, const NameLists& lists, const MaskingProgress& progress) {
  Table out = df;
  std::optional<text::Regex> pattern;
  const std::string patternText = namePattern(lists);
  const auto rewrite = [&](const std::string& source) {
    // Compiled at the first text that is met and then reused for the whole table. A table without
    // texts never compiles it, so lists that make an invalid pattern raise their error only when
    // there is something to match.
    if (!pattern) pattern.emplace(patternText);
    return replaceNames(*pattern, source);
  };
  for (std::size_t c = 0; c < df.columnCount(); ++c) {
    if (!isReportCodeColumn(df.name(c))) {
      if (std::optional<Column> rewritten = rewriteTexts(df.column(c), rewrite)) out.replace(c, std::move(*rewritten));
    }
    // Skipped columns count as well, so the figure rises evenly to 100: with four columns it is
    // 25, 50, 75, 100.
    if (progress) progress(100.0 * static_cast<double>(c + 1) / static_cast<double>(df.columnCount()));
  }
  return out;
}

namespace {

// The cells of a table as text forms, edited in place and turned back into columns at the end: a
// column keeps its buffer until a cell of it changes, and an unchanged cell keeps its value.
class TextEdits {
 public:
  // Keeps a reference to `table`, which must outlive this object and stay unchanged while it is in
  // use.
  explicit TextEdits(const Table& table) : table_(table), forms_(table.columnCount()), edits_(table.columnCount()) {}

  // Asks the original table: an edit does not change whether a cell counts as missing.
  bool missing(std::size_t c, std::size_t row) const { return table_.column(c).isNa(row); }

  // Returns the current text, that is the edited one if there is one. The view points into this
  // object or the table, and a later set() of the same cell makes it invalid.
  std::string_view text(std::size_t c, std::size_t row) {
    Edits& edits = edits_[c];
    if (!edits.changed.empty() && edits.changed[row]) return edits.texts[row];
    const Column& column = table_.column(c);
    if (column.type() == ColumnType::Text) return column.textAt(row);
    std::vector<std::string>& forms = forms_[c];
    // The text forms of a column that is not Text are made for all its rows at the first request,
    // since replaceRelatedValues asks for the same cells once per chosen column.
    if (forms.empty()) {
      forms.resize(column.size());
      for (std::size_t r = 0; r < column.size(); ++r) forms[r] = column.isNa(r) ? std::string() : column.text(r);
    }
    return forms[row];
  }

  void set(std::size_t c, std::size_t row, std::string value) {
    Edits& edits = edits_[c];
    // An empty `changed` means that the column was never edited. finish() uses this to leave the
    // column alone, so the two vectors are sized only at the first edit.
    if (edits.changed.empty()) {
      edits.changed.assign(table_.rowCount(), 0);
      edits.texts.resize(table_.rowCount());
    }
    edits.changed[row] = 1;
    edits.texts[row] = std::move(value);
  }

  Table finish() const {
    Table out = table_;
    for (std::size_t c = 0; c < table_.columnCount(); ++c) {
      const Edits& edits = edits_[c];
      if (edits.changed.empty()) continue;
      const Column& column = table_.column(c);
      if (column.type() == ColumnType::Text) {
        table::TextColumnBuilder builder;
        builder.reserve(column.size());
        for (std::size_t row = 0; row < column.size(); ++row) {
          if (edits.changed[row]) builder.append(edits.texts[row]);
          else if (column.isMissing(row)) builder.appendMissing();
          else builder.append(column.textAt(row));
        }
        out.replace(c, builder.finish());
        continue;
      }
      // An edited column of another type becomes an Object column: changed cells hold text and the
      // others keep their typed value. A number column with one masked cell thus still holds
      // numbers in its other rows.
      std::vector<Cell> cells(column.size());
      for (std::size_t row = 0; row < column.size(); ++row) {
        cells[row] = edits.changed[row] ? Cell::text(edits.texts[row]) : column.at(row);
      }
      out.replace(c, Column::objects(std::move(cells)));
    }
    return out;
  }

 private:
  struct Edits {
    std::vector<uint8_t> changed;
    std::vector<std::string> texts;
  };
  const Table& table_;
  std::vector<std::vector<std::string>> forms_;
  std::vector<Edits> edits_;
};

// `text` with every non-overlapping occurrence of `value` replaced by the mask text; nullopt when
// there is none.
std::optional<std::string> maskOccurrences(std::string_view text, std::string_view value) {
  // `value` must not be empty: find would report a hit at the same position again and again and
  // the loop would not end. replaceRelatedValues checks this before it calls. The search goes on
  // behind each hit in the source text, so inserted mask text is not searched: "aaa" with the
  // value "aa" gives one mask followed by "a".
  std::size_t at = text.find(value);
  if (at == std::string_view::npos) return std::nullopt;
  std::string out;
  std::size_t done = 0;
  while (at != std::string_view::npos) {
    out.append(text.substr(done, at - done));
    out += kMaskText;
    done = at + value.size();
    at = text.find(value, done);
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace

Table replaceRelatedValues(const Table& df, const std::vector<std::string>& columns, const MaskingProgress& progress) {
  // Looked up before any work, so an unknown name fails at once and not after earlier columns have
  // been processed.
  for (const std::string& name : columns) (void)df.position(name);  // a missing column is an Error
  TextEdits edits(df);
  const std::size_t rows = df.rowCount();
  const double total = static_cast<double>(columns.size() * rows);
  std::vector<std::size_t> others;
  std::size_t step = 0;
  for (const std::string& name : columns) {
    const std::size_t chosen = df.position(name);
    others.clear();
    for (std::size_t c = 0; c < df.columnCount(); ++c) {
      // The chosen column is left out because its own value would match itself and be wiped out;
      // it has to survive for pseudonymise.
      if (c != chosen && !isReportCodeColumn(df.name(c))) others.push_back(c);
    }
    for (std::size_t row = 0; row < rows; ++row) {
      if (!edits.missing(chosen, row)) {
        // Reads the edited state, so the order of `columns` influences the result. If 型号 is "AB"
        // and 规格 is "AB-1" in a row, the pass for 型号 turns 规格 into the mask text followed by "-1",
        // and the pass for 规格 then searches for that new text. Values are compared within one row,
        // not across rows.
        const std::string value(edits.text(chosen, row));
        if (!value.empty()) {
          for (std::size_t other : others) {
            if (edits.missing(other, row)) continue;
            if (std::optional<std::string> masked = maskOccurrences(edits.text(other, row), value)) {
              edits.set(other, row, std::move(*masked));
            }
          }
        }
      }
      ++step;
      if (progress) progress(100.0 * static_cast<double>(step) / total);
    }
  }
  return edits.finish();
}

namespace {

// Random bytes drawn in blocks, so a pseudonym costs no call into the system each time.
class RandomPool {
 public:
  void fill(unsigned char* out, std::size_t count) {
    // Held for the whole request, so two threads never receive the same byte of the pool.
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
      // Also true at the first call, when the pool is still empty. One block of 4096 bytes serves
      // 256 pseudonyms of 16 bytes. If drawing throws, `next_` still equals the size and the next
      // call tries again.
      if (next_ == pool_.size()) {
        pool_ = platform::randomBytes(4096);
        next_ = 0;
      }
      out[i] = pool_[next_];
      // A byte is wiped as soon as it is handed out, so the pool keeps no copy of pseudonyms
      // already given.
      pool_[next_++] = 0;
    }
  }

 private:
  std::mutex mutex_;
  platform::Bytes pool_;
  std::size_t next_ = 0;
};

RandomPool& randomPool() {
  static RandomPool pool;
  return pool;
}

}  // namespace

std::string newPseudonym() {
  unsigned char bytes[16];
  randomPool().fill(bytes, sizeof bytes);
  // Sets the version and variant bits of a random (version 4) UUID. Byte 6 gets the high digit 4,
  // so 0xFF becomes 0x4F; byte 8 gets the top bits 10, so 0xFF becomes 0xBF and 0x00 becomes 0x80.
  // The other 122 bits stay random.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // 32 hexadecimal digits and 4 hyphens.
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

namespace {

// Written by pseudonymiseColumn and recognised by restoreFromKeyText. Existing key files contain
// it, so a changed spelling would restore their missing cells as this text.
constexpr std::string_view kMissingMember = "NaN";

// Gives equal values one pseudonym and returns the pairs in the order of first appearance: "A",
// "B", "A" gives two pairs and the first code again in the third row. Values that are not text are
// matched by their text form, and that form is what the map keeps, so a restored number comes back
// as text.
PseudonymMap pseudonymiseColumn(const Column& column, bool missingGetsPseudonym, Column& masked) {
  PseudonymMap map;
  std::unordered_map<std::string, uint32_t> index;
  table::TextColumnBuilder builder;
  builder.reserve(column.size());
  // Text columns: one lookup per distinct text.
  std::vector<uint32_t> byCode(column.type() == ColumnType::Text ? column.dictionary().size() : 0, UINT32_MAX);
  const auto codeOf = [&](const std::string& value) {
    // The 0 is a placeholder that the branch below overwrites with the builder's code for the new
    // pseudonym.
    auto [it, added] = index.emplace(value, 0);
    if (added) {
      map.emplace_back(value, newPseudonym());
      it->second = builder.code(map.back().second);
    }
    return it->second;
  };
  for (std::size_t row = 0; row < column.size(); ++row) {
    if (column.isMissing(row)) {
      if (!missingGetsPseudonym) {
        builder.appendMissing();
        continue;
      }
      builder.appendCode(codeOf(std::string(kMissingMember)));
      continue;
    }
    if (column.type() == ColumnType::Text) {
      const uint32_t code = column.codes()[row];
      // UINT32_MAX marks a dictionary entry not seen yet. Going through codeOf, and not straight
      // to a new pseudonym, lets a text share the entry of an equal value already in the map.
      if (byCode[code] == UINT32_MAX) byCode[code] = codeOf(std::string(column.textAt(row)));
      builder.appendCode(byCode[code]);
      continue;
    }
    builder.appendCode(codeOf(column.text(row)));
  }
  masked = builder.finish();
  return map;
}

}  // namespace

MaskedTable pseudonymise(const Table& df, const std::vector<std::string>& columns, bool missingGetsPseudonym) {
  MaskedTable out{df, {}};
  for (const std::string& name : columns) {
    // Each column is read from `df` and has a map of its own, so the same value in two columns
    // gets two different pseudonyms.
    Column masked;
    PseudonymMap map = pseudonymiseColumn(df.column(name), missingGetsPseudonym, masked);
    out.table.assign(name, std::move(masked));
    out.keys.emplace_back(name, std::move(map));
  }
  return out;
}

namespace {

// A JSON string: quotation marks, escapes for the quotation mark, the backslash and control
// characters only (non-ASCII as is).
std::string jsonString(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Written by hand rather than through a JSON object: the maps hold one member per distinct value,
// and an ordered object looks its members up one by one.
std::string keyFileText(const MaskingKeys& keys) {
  if (keys.empty()) return "{}";
  std::string out = "{\n";
  for (std::size_t c = 0; c < keys.size(); ++c) {
    const auto& [column, map] = keys[c];
    out += "    " + jsonString(column) + ": ";
    if (map.empty()) {
      out += "{}";
    } else {
      out += "{\n";
      for (std::size_t i = 0; i < map.size(); ++i) {
        out += "        " + jsonString(map[i].first) + ": " + jsonString(map[i].second);
        // JSON allows no comma after the last member; the same test closes the column entries
        // below.
        out += i + 1 < map.size() ? ",\n" : "\n";
      }
      out += "    }";
    }
    out += c + 1 < keys.size() ? ",\n" : "\n";
  }
  return out + "}";
}

io::WriteReport writeMaskedWorkbook(const std::filesystem::path& file, const Table& table) {
  std::vector<io::NamedTable> sheets{{"Sheet1", table}};
  io::WorkbookOptions options;
  for (const std::string& name : table.names()) {
    // Long report codes must not end up as numbers: a spreadsheet keeps only 15 significant digits
    // of a number.
    if (isReportCodeColumn(name)) options.textColumns.push_back(name);
  }
  return io::writeXlsx(file, sheets, options);
}

io::WriteReport writeMaskedPair(const std::filesystem::path& workbook, const std::filesystem::path& keyFile,
                                const Table& table, const MaskingKeys& keys, const MaskedWorkbookWriter& writer) {
  platform::FileReplacement workbookFile(workbook);
  // The key file undoes the pseudonyms, so it is restricted to its owner.
  platform::FileReplacement keyText(keyFile, platform::FileAccess::OwnerOnly);
  // Both contents are written before either file is put in place. If the writer throws,
  // commitTogether is not reached.
  io::WriteReport report = writer(workbookFile.path(), table);
  keyText.write(keyFileText(keys));
  // The earlier key file restores the earlier workbook's pseudonyms: it comes back when the new
  // workbook cannot be put in place.
  platform::commitTogether(keyText, workbookFile);
  return report;
}

std::filesystem::path windowKeyFile(const std::filesystem::path& workbook) {
  // Only the last extension is cut off: "a/data.v2.xlsx" leads to "a/masking_keys_data.v2.json".
  return workbook.parent_path() / ("masking_keys_" + workbook.stem().string() + ".json");
}

std::filesystem::path deviceKeyFile(const std::filesystem::path& workbook) {
  return workbook.parent_path() / (workbook.stem().string() + "_recovery.json");
}

// ------------------------------------------------------------------------------------ restore

namespace {

// The key file as the restore uses it, read member by member in file order. A name that comes twice
// in one object keeps the place of its first member and takes the value of its last, as a JSON
// object read into a map does.
struct KeyFileContent {
  struct Member {
    std::string value;
    std::optional<std::string> pseudonym;  // nullopt: the member's value is not a text
  };
  struct ColumnKeys {
    std::string name;
    bool isObject = false;
    std::vector<Member> members;
    std::unordered_map<std::string, std::size_t> place;  // member name -> index in `members`
  };
  bool topIsObject = false;
  std::vector<ColumnKeys> columns;
};

// Builds KeyFileContent from the parser's events, without a document in between.
class KeyFileReader {
 public:
  // Follows the nesting with `depth_`: at 0 comes the top value, at 1 the columns and at 2 their
  // members. Whatever lies deeper is walked through and not stored. `column_` is set only while
  // the events are inside a column that is an object. The handlers return true to let the parser
  // go on; wrong shapes are recorded and judged later by restoreFromKeyText.
  explicit KeyFileReader(KeyFileContent& out) : out_(out) {}

  bool null() { return scalar(std::nullopt); }
  bool boolean(bool) { return scalar(std::nullopt); }
  bool number_integer(std::int64_t) { return scalar(std::nullopt); }
  bool number_unsigned(std::uint64_t) { return scalar(std::nullopt); }
  bool number_float(double, const std::string&) { return scalar(std::nullopt); }
  bool binary(nlohmann::json::binary_t&) { return scalar(std::nullopt); }
  bool string(std::string& value) { return scalar(std::move(value)); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    if (depth_ == 1) {
      columnName_ = std::move(name);
    } else if (depth_ == 2 && column_ != nullptr) {
      memberName_ = std::move(name);
    }
    return true;
  }

 private:
  // A value at the current depth; containers deeper than a member's value are only walked through.
  bool scalar(std::optional<std::string> text) {
    if (depth_ == 1) {
      startColumn(false);
    } else if (depth_ == 2 && column_ != nullptr) {
      setMember(std::move(text));
    }
    return true;
  }

  bool open(bool object) {
    if (depth_ == 0) {
      out_.topIsObject = object;
    } else if (depth_ == 1 && out_.topIsObject) {
      startColumn(object);
      // Taken after startColumn, which may grow the vector and move its elements. close() clears
      // the pointer when the column ends, before another column can be added.
      column_ = object ? &out_.columns[currentColumn_] : nullptr;
    } else if (depth_ == 2 && column_ != nullptr) {
      // An object or array in place of a pseudonym is stored as a member without text, so the
      // restore refuses the column.
      setMember(std::nullopt);
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 1) column_ = nullptr;
    return true;
  }

  void startColumn(bool isObject) {
    if (!out_.topIsObject) return;
    auto [it, added] = columnPlace_.emplace(columnName_, out_.columns.size());
    if (added) out_.columns.emplace_back();
    currentColumn_ = it->second;
    KeyFileContent::ColumnKeys& column = out_.columns[currentColumn_];
    // A repeated column starts afresh: with the columns A, B, A the order stays A, B, and A holds
    // only the members of its second occurrence.
    column = KeyFileContent::ColumnKeys{};
    column.name = columnName_;
    column.isObject = isObject;
  }

  void setMember(std::optional<std::string> pseudonym) {
    auto [it, added] = column_->place.emplace(memberName_, column_->members.size());
    if (added) column_->members.push_back({memberName_, std::move(pseudonym)});
    else column_->members[it->second].pseudonym = std::move(pseudonym);
  }

  KeyFileContent& out_;
  int depth_ = 0;
  std::string columnName_;
  std::string memberName_;
  std::size_t currentColumn_ = 0;
  KeyFileContent::ColumnKeys* column_ = nullptr;
  std::unordered_map<std::string, std::size_t> columnPlace_;
};

}  // namespace

Restoration restoreFromKeyText(const Table& data, std::string_view keyText, std::string_view keyFile) {
  const std::string named = keyFile.empty() ? std::string("密钥文件") : "密钥文件 " + std::string(keyFile) + " ";
  KeyFileContent keys;
  // Three kinds of failure are kept apart: KeyFileError for text that cannot be parsed, Error for
  // JSON of the wrong shape, and KeyMismatchError for keys that do not fit this table. The work is
  // done on a copy, so a throw leaves the caller's data as it was.
  try {
    KeyFileReader reader(keys);
    io::parseJsonEventsWithin<nlohmann::json>(keyText, reader, named);
  } catch (const std::exception& failure) {
    throw KeyFileError(std::string("密钥文件读取失败:\n") + platform::describeFailure(failure));
  }
  if (!keys.topIsObject) throw Error(named + "的顶层不是对象");
  const std::string unfit = "密钥文件 " + std::string(keyFile) + " 与当前表格不符：";
  Restoration out{data, {}};
  for (const KeyFileContent::ColumnKeys& keyColumn : keys.columns) {
    const std::string& name = keyColumn.name;
    const std::string quoted = "'" + text::boundedExcerpt(name) + "'";
    if (!out.table.has(name)) throw KeyMismatchError(unfit + "表格中没有列 " + quoted);
    if (!keyColumn.isObject) throw Error(named + "中列 " + quoted + " 的内容不是对象");
    // Member by member in file order: of two members with one pseudonym the later one counts.
    std::unordered_map<std::string_view, const std::string*> reverse;
    reverse.reserve(keyColumn.members.size());
    for (const auto& member : keyColumn.members) {
      if (!member.pseudonym) throw Error(named + "中列 " + quoted + " 的值不是文本");
      reverse[*member.pseudonym] = &member.value;
    }
    // A cell that is no pseudonym of the column (another text, a number) becomes missing and is
    // counted; the member the masking wrote for a missing cell gives a missing cell again.
    const Column& column = out.table.column(name);
    table::TextColumnBuilder builder;
    builder.reserve(column.size());
    // Codes of no restored text (Column::kMissingCode is UINT32_MAX).
    constexpr uint32_t kNotFound = UINT32_MAX - 1, kUnseen = UINT32_MAX - 2;
    const auto restoredCode = [&](std::string_view text) {
      auto found = reverse.find(text);
      if (found == reverse.end()) return kNotFound;
      if (*found->second == kMissingMember) return Column::kMissingCode;
      return builder.code(*found->second);
    };
    // Cells already missing count in neither number. With three filled cells, one unknown text
    // gives two restored cells and a count of 1, while three unknown texts throw. A column with no
    // filled cell passes.
    std::size_t withValue = 0, notFound = 0;
    const auto append = [&](uint32_t code) {
      ++withValue;
      if (code == kNotFound) ++notFound;
      builder.appendCode(code == kNotFound ? Column::kMissingCode : code);
    };
    if (column.type() == ColumnType::Text) {
      // One lookup per distinct text.
      std::vector<uint32_t> byCode(column.dictionary().size(), kUnseen);
      for (std::size_t row = 0; row < column.size(); ++row) {
        if (column.isMissing(row)) {
          builder.appendMissing();
          continue;
        }
        const uint32_t code = column.codes()[row];
        if (byCode[code] == kUnseen) byCode[code] = restoredCode(column.textAt(row));
        append(byCode[code]);
      }
    } else {
      for (std::size_t row = 0; row < column.size(); ++row) {
        if (column.isMissing(row)) {
          builder.appendMissing();
          continue;
        }
        const Cell cell = column.at(row);
        // The pseudonyms in the key file are texts, so a number or date cannot be one and is not
        // looked up.
        append(cell.isText() ? restoredCode(cell.asText()) : kNotFound);
      }
    }
    // The key file of another table: nothing of the column would come back.
    if (withValue > 0 && notFound == withValue)
      throw KeyMismatchError(unfit + "列 " + quoted + " 中没有一个单元格是该密钥文件的脱敏值");
    out.table.assign(name, builder.finish());
    out.notFound.emplace_back(name, notFound);
  }
  return out;
}

std::string restoredLine(const Restoration& restoration) {
  std::string line = "完成 数据恢复成功！";
  std::string counts;
  for (const auto& [name, count] : restoration.notFound) {
    // Columns that came back completely are not named; if that holds for each column, the line
    // ends after its first sentence.
    if (count == 0) continue;
    counts += (counts.empty() ? "" : "，") + ("'" + text::boundedExcerpt(name) + "' ") + std::to_string(count) + " 个";
  }
  if (!counts.empty()) line += "其中不是密钥文件中脱敏值的单元格已置为空：" + counts;
  return line;
}

// ----------------------------------------------------------------------- one-click device masking

const std::vector<std::string>& deviceKeptColumns() {
  // The table must have every one of these columns, and the masked table has them in this order.
  static const std::vector<std::string> columns = {
      "报告编码", "报告日期", "单位名称", "产品名称", "注册证编号/曾用注册证编号", "型号", "规格", "产品批号", "产品编号",
      "生产日期", "有效期至", "上市许可持有人名称", "事件发生日期", "发现或获知日期", "伤害", "伤害表现", "年龄", "年龄类型",
      "性别", "器械故障表现", "预期治疗疾病或作用", "器械使用日期", "使用场所", "场所名称", "使用过程", "合并用药/械情况说明",
      "事件原因分析", "事件原因分析描述", "初步处置情况", "经营企业使用单位报告状态", "报告类型", "是否开展了调查", "调查情况",
      "关联性评价", "事件原因分析.1", "是否需要开展产品风险评价", "计划提交时间", "是否已采取控制措施", "具体控制措施",
      "未采取控制措施原因", "是否为错报误报报告", "错报误报说明", "是否合并报告", "合并报告编码", "持有人报告状态"};
  return columns;
}

const std::vector<std::string>& deviceSensitiveColumns() {
  // Each name must also be in deviceKeptColumns: the table is cut down to those first, and the
  // steps that follow throw on a column they cannot find.
  static const std::vector<std::string> columns = {"单位名称", "注册证编号/曾用注册证编号", "型号", "规格", "产品批号",
                                                   "产品编号", "上市许可持有人名称", "场所名称"};
  return columns;
}

NameLists deviceNameLists(const std::filesystem::path& programFolder, std::ostream& console) {
  // A file that is absent, damaged or incomplete does not stop the masking: the cause goes to the
  // console and the built-in lists are used.
  try {
    NameLists lists = readNameLists(programFolder / std::string(kMaskNameFile));
    console << "成功从XML加载姓氏和关键词\n";
    return lists;
  } catch (const std::exception& failure) {
    console << "无法从XML加载配置，使用默认值: " << platform::describeFailure(failure) << '\n';
    return defaultNameLists();
  }
}

MaskedTable maskDeviceReports(const Table& df, const std::filesystem::path& programFolder, std::ostream& console,
                              const std::function<void(int)>& progress) {
  int current_progress = 0;
  // Takes increments and passes on the running total: 0, 10, 30, 50 and 70. It stands at 70 when
  // the function returns.
  const auto report = [&](int add) {
    current_progress += add;
    if (progress) progress(current_progress);
  };
  report(0);
  console << "开始医疗器械数据脱敏处理\n";
  console << "过滤数据列，仅保留所需列...\n";
  std::vector<std::string> missing;
  for (const std::string& name : deviceKeptColumns()) {
    if (!df.has(name)) missing.push_back(name);
  }
  // A table of another kind lacks most of them: the box names the first ones and their number.
  if (!missing.empty()) throw Error("表格缺少以下列: " + text::boxList(missing, "、"));
  Table working = df.select(deviceKeptColumns());
  report(10);

  console << "开始移除医疗相关姓名...\n";
  console << "开始移除医生/患者姓名...\n";
  const NameLists lists = deviceNameLists(programFolder, console);
  // The names go first, in the sensitive columns too. The keys made at the end therefore hold the
  // values as the two blanking steps left them, and a restore brings back those.
  working = removeNames(working, lists);
  console << "医生/患者姓名移除完成\n";
  report(20);

  console << "开始列基础脱敏...\n";
  console << "开始替换相关值为XXX...\n";
  for (const std::string& name : deviceSensitiveColumns()) console << "正在处理列: " << name << '\n';
  working = replaceRelatedValues(working, deviceSensitiveColumns());
  console << "相关值替换完成\n";
  report(20);

  console << "开始选择性脱敏(可恢复)...\n";
  for (const std::string& name : deviceSensitiveColumns()) console << "处理列: " << name << '\n';
  // With false, missing cells stay missing and get no entry in the keys.
  MaskedTable masked = pseudonymise(working, deviceSensitiveColumns(), false);
  report(20);
  return masked;
}

}  // namespace veltora::workbench
