// Set-up run at every launcher start, before the window: creates setting.cfg, the default work
// folder (filled from def.zip) and setting.xml where they are missing, and writes nothing when they
// all exist. Failures throw and stop the start; what was created before stays.
#pragma once

#include <filesystem>
#include <iostream>

namespace veltora::launcher {

// `programFolder` holds setting.cfg and setting.xml; `defPath` is the default package; the default
// work folder is "veltora" in `homeFolder`.
void check_and_generate_files(const std::filesystem::path& programFolder,
                              const std::filesystem::path& defPath,
                              const std::filesystem::path& homeFolder);

// Prints "done." on the console. Nothing in the launcher calls it.
void run_apps(std::ostream& console = std::cout);

}  // namespace veltora::launcher
