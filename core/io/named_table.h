// A table with the name of the sheet it comes from or goes to.
#pragma once

#include <string>

#include "core/table/table.h"

namespace veltora::io {

struct NamedTable {
  std::string name;
  table::Table table;
};

}  // namespace veltora::io
