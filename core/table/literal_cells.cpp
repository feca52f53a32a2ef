/*
 * Turns a parsed literal value into a table cell by a switch over its kind, recursing into the
 * items of lists, tuples and sets and into both keys and values of dicts.
 */
#include "core/table/literal_cells.h"

namespace veltora::table {

using text::PyValue;

Cell cellFromLiteral(const PyValue& value) {
  switch (value.kind()) {
    case PyValue::Kind::kNone: return Cell::none();
    case PyValue::Kind::kBool: return Cell::boolean(value.asBool());
    case PyValue::Kind::kInt: return Cell::integer(value.asInt());
    case PyValue::Kind::kFloat: return Cell::number(value.asFloat());
    case PyValue::Kind::kStr: return Cell::text(value.asStr());
    case PyValue::Kind::kList:
    case PyValue::Kind::kTuple:
    case PyValue::Kind::kSet: {
      CellList items;
      for (const PyValue& item : value.items()) items.push_back(cellFromLiteral(item));
      // Tuples and sets lose their own kind here: (1, 2) gives the same list cell as [1, 2].
      return Cell::list(std::move(items));
    }
    case PyValue::Kind::kDict: {
      CellMap entries;
      for (const PyValue::Entry& entry : value.entries())
        entries.emplace_back(cellFromLiteral(entry.key), cellFromLiteral(entry.value));
      return Cell::map(std::move(entries));
    }
  }
  return Cell::none();
}

}  // namespace veltora::table
