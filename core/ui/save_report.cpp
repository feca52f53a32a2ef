/*
 * Picks the information or the warning box by whether the writer's report holds warnings; a null
 * console skips only the printed lines, not the box.
 */
#include "core/ui/save_report.h"

#include <ostream>

#include "core/ui/dialogs.h"

namespace veltora::ui {

void reportSaved(const io::WriteReport& report, const std::string& title, const std::string& message,
                 std::ostream* console, const std::string& owner) {
  if (console != nullptr) *console << io::warningLines(report) << std::flush;
  if (report.warnings.empty()) {
    dialogs().info(title, message, owner);
  } else {
    dialogs().warning("警告", io::savedText(message, report), owner);
  }
}

}  // namespace veltora::ui
