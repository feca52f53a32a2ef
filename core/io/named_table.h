// A table together with the name it was read or is written under (a sheet name).
#pragma once

#include <string>

#include "core/table/table.h"

namespace veltora::io {

struct NamedTable {
  std::string name;
  table::Table table;
};

}  // namespace veltora::io
