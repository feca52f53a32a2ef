// The dialogs service for the fuzz targets whose engines can ask for a file (the table helpers'
// import of a second table) on a path their inputs never take: none is installed, as in a program
// before its window exists, and the targets stay without Tk.
#include <stdexcept>

#include "core/ui/dialogs.h"

namespace veltora::ui {

Dialogs& dialogs() { throw std::logic_error("no dialogs service in a fuzz target"); }

}  // namespace veltora::ui
