/*
 * Writes pivot descriptions and result tags as Python-style literals, reads tags back into
 * drill-down columns, and counts the values in a column. `writtenName` does the quoting for the
 * list, the mapping and, through them, for the tags and the console form, while `groupNanTag`
 * inserts its column name as it stands. `readReportTag` goes the other way with the literal
 * parser. For counting, a count code gives a separator, `countSplitter` turns it into a splitter,
 * and `ValueCounts` or a grouped aggregation uses that splitter.
 */
#include "workbench/tables/pivot_spec.h"

#include <array>

#include "core/platform/error.h"
#include "core/text/pyliteral.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"

namespace veltora::workbench {

std::string writtenName(std::string_view name) { return text::pyStrRepr(name); }

std::string writtenList(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += writtenName(names[i]);
  }
  return out + "]";
}

std::string writtenMap(const NameMap& map) {
  std::string out = "{";
  for (size_t i = 0; i < map.size(); ++i) {
    if (i) out += ", ";
    out += writtenName(map[i].first);
    out += ": ";
    out += writtenName(map[i].second);
  }
  return out + "}";
}

std::string groupedTag(const std::vector<std::string>& groupColumns) { return listTag("grouped", groupColumns); }

// Because "grouped" is the first key `readReportTag` looks for, a custom pivot's tag drills down
// by its row labels alone; the 'custom_pivot' part is parsed but not used there.
std::string customPivotTag(const std::vector<std::string>& groupColumns, const NameMap& columnLabels) {
  return "{'grouped':" + writtenList(groupColumns) + ", 'custom_pivot':" + writtenMap(columnLabels) + "}";
}

std::string listTag(std::string_view key, const std::vector<std::string>& columns) {
  return "{'" + std::string(key) + "':" + writtenList(columns) + "}";
}

std::string groupNanTag(std::string_view column) { return "{'group_nan':['" + std::string(column) + "']}"; }

std::optional<TagDrillDown> readReportTag(std::string_view tag) {
  static constexpr std::array<std::string_view, 5> kKeys = {"grouped", "group_sep", "fenci", "group_nan", "SQL"};
  std::string_view found;
  // The search runs over the raw text, column names included, and the first entry of `kKeys` that
  // occurs wins. With "{'fenci':['grouped']}" the word found is "grouped"; the lookup in the
  // parsed mapping then fails and the result is nullopt.
  for (std::string_view key : kKeys) {
    if (tag.find(key) != std::string_view::npos) {
      found = key;
      break;
    }
  }
  if (found.empty()) return std::nullopt;
  text::PyValue parsed;
  try {
    // The parser reports malformed text by throwing Error; catching it here turns such a tag into
    // "no drill-down".
    parsed = text::parsePyLiteral(tag);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (!parsed.isDict()) return std::nullopt;
  const text::PyValue* value = parsed.find(found);
  if (!value || !(value->isList() || value->isTuple())) return std::nullopt;
  TagDrillDown out{std::string(found), {}};
  // Whole-number names become decimal text, so [2023] yields "2023". One item of another kind
  // rejects the whole tag, since a shortened list would describe a wider group than the tag names.
  for (const text::PyValue& item : value->items()) {
    if (item.isStr()) {
      out.columns.push_back(item.asStr());
    } else if (item.isInt()) {
      out.columns.push_back(std::to_string(item.asInt()));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::string writtenSpec(const PivotSpec& spec) {
  std::string out = "[" + writtenList(spec.row_labels) + ", ";
  if (spec.isCustom()) {
    out += writtenMap(std::get<NameMap>(spec.col_labels));
  } else {
    out += writtenList(std::get<std::vector<std::string>>(spec.col_labels));
  }
  out += ", " + writtenList(spec.value_cols) + ", " + writtenList(spec.agg_methods) + ", ";
  out += spec.text_content.empty() ? std::string("''") : writtenMap(spec.text_content);
  out += ", ";
  // `empty()` looks at `composition` alone. The dereference below depends on this test, and
  // `pairs` without a composition is written as ''.
  if (spec.all_ratio.empty()) {
    out += "''";
  } else {
    out += "[" + writtenName(*spec.all_ratio.composition);
    if (spec.all_ratio.pairs)
      out += ", " + writtenList(spec.all_ratio.pairs->first) + ", " + writtenList(spec.all_ratio.pairs->second);
    out += "]";
  }
  return out + "]";
}

const std::vector<std::string>& dialogAggregationNames() {
  static const std::vector<std::string> names = {
      "count",          "nunique",       "ValueCounts",     "sum",
      "unique",         "mean",          "median",          "std",
      "size",           "cumsum",        "count_CH_semicolon", "count_EN_semicolon",
      "count_CH_comma", "count_EN_comma", "count_CH_commas", "count_ALL"};
  return names;
}

const std::vector<std::string>& pickerAggregationNames() {
  static const std::vector<std::string> names = {
      "sum",         "count",           "nunique",           "unique",
      "mean",        "median",          "std",               "size",
      "cumsum",      "ValueCounts",     "count_CH_semicolon", "count_EN_semicolon",
      "count_CH_comma", "count_EN_comma", "count_CH_commas",  "count_ALL"};
  return names;
}

// An empty separator and nullopt mean different things: "ValueCounts" returns "" (count whole
// values), an ordinary name such as "sum" returns nullopt. Callers must test whether a value is
// present, not whether the text is empty.
std::optional<std::string> countCodeSeparator(std::string_view name) {
  static const std::array<std::pair<std::string_view, std::string_view>, 7> kCodes = {{
      {"ValueCounts", ""},
      {"count_CH_semicolon", "；"},
      {"count_EN_semicolon", ";"},
      {"count_CH_comma", "，"},
      {"count_EN_comma", ","},
      {"count_CH_commas", "、"},
      {"count_ALL", "。|；|，|、|,|;|/"},
  }};
  for (const auto& [code, separator] : kCodes)
    if (code == name) return std::string(separator);
  return std::nullopt;
}

// The pattern is compiled once, before the lambda is made, so an invalid one throws here and not
// at the first cell.
table::PartSplitter countSplitter(std::string_view mode) {
  const text::Regex pattern(mode);
  return [pattern](std::string_view value, std::vector<std::string>& parts) {
    std::vector<std::string_view> pieces;
    // `pieces` are views, but `parts` receives its own strings. For separator "；" the value "A；；B
    // " splits into "A", "" and "B ", and adds A and B. Parts are appended; whatever `parts`
    // already holds stays.
    pattern.split(value, pieces);
    for (std::string_view piece : pieces) {
      const std::string_view trimmed = text::strip(piece);
      if (!trimmed.empty()) parts.emplace_back(trimmed);
    }
  };
}

// Treats the whole column as one group: a single aggregation state consumes each row in order,
// which is what keeps first appearances in order. Cells "A；B" and "A" give A 2, B 1 with mode "；";
// with an empty mode no splitter is set and "A；B" is one value of its own.
table::CellMap ValueCounts(const table::Column& series, std::string_view mode, std::string_view name) {
  table::AggSpec spec(std::string(name), table::Agg::ValueCounts);
  if (!mode.empty()) spec.splitter = countSplitter(mode);
  const std::unique_ptr<table::Aggregator> agg = table::makeAggregator(spec, series);
  const std::unique_ptr<table::AggState> state = agg->newState();
  for (size_t row = 0; row < series.size(); ++row) state->consume(static_cast<uint32_t>(row));
  return state->finish().asMap();
}

}  // namespace veltora::workbench
