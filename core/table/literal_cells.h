// Cells from literal values (core/text/pyliteral.h): the values that trails, tags, count maps and
// settings texts spell become the cells a table holds.
#pragma once

#include "core/table/cell.h"
#include "core/text/pyliteral.h"

namespace veltora::table {

// None gives None; booleans, integers, floats and strings their cells; lists, tuples and sets give
// list cells, dicts mapping cells, element by element.
Cell cellFromLiteral(const text::PyValue& value);

}  // namespace veltora::table
