// JSON tables: the input is the JSON text. A table that reads is written back in every orientation
// that can hold it and read again.
#include "core/io/json_table.h"

#include <algorithm>
#include <cstdio>

#include "core/platform/error.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/read_pass.h"

namespace {

// The deepest nesting of arrays and objects in the text, outside strings. Writing a table adds
// two levels around its cells, so a text near the reader's depth limit need not read back.
int nesting(std::string_view text) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  table::Table table;
  try {
    table = veltora::testing::parseJsonTable(bytes(data, size), io::ReadOptions{{"0", "a"}});
  } catch (const Error&) {
    return 0;
  }
  touch(table);
  if (table.columnCount() == 0 || nesting(bytes(data, size)) > 90) return 0;
  for (io::JsonOrient orient :
       {io::JsonOrient::Records, io::JsonOrient::Columns, io::JsonOrient::Index, io::JsonOrient::Split}) {
    std::string text;
    try {
      text = io::jsonTableText(table, orient);
    } catch (const Error&) {
      continue;  // repeated column names or row labels in an object orientation
    }
    try {
      touch(veltora::testing::parseJsonTable(text));
    } catch (const Error& error) {
      std::fprintf(stderr, "%s\n%s\n", text.c_str(), error.what());
      check(false, "a table written as JSON does not read back");
    }
  }
  return 0;
}
