// The project's one error type for failures a user can meet (bad files, bad input, failed requests).
// Its message is the text the user sees: the action, a colon, the cause; messages about a file name
// the file (and sheet, row and column where they apply). Programmer errors are assertions instead.
#pragma once

#include <stdexcept>
#include <string>

namespace veltora {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace veltora
