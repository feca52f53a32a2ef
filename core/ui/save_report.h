// What follows a save in the programs' windows: the writer's report (core/io/write.h), what it could
// not write as it was, told to the user once the file is written.
#pragma once

#include <iosfwd>
#include <string>

#include "core/io/write.h"

namespace veltora::ui {

// The warnings on `console` when given (io::warningLines), then the box: `title` / `message` as an
// information box when the writer wrote everything as it was, else the warning box "警告" with
// io::savedText(message, report). `owner` as for every box (dialogs.h). GUI thread only.
void reportSaved(const io::WriteReport& report, const std::string& title, const std::string& message,
                 std::ostream* console = nullptr, const std::string& owner = {});

}  // namespace veltora::ui
