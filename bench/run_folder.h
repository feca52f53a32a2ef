// The folder of one benchmark run's files (generated inputs, results, scratch databases). A
// comparison script that reads what the program writes makes its own fresh folder and names it in
// VELTORA_BENCH_DIR; without it each run has a fresh folder below the system's temporary folder
// ($TMPDIR), removed with its content when the program ends. Two runs side by side never share a
// file either way.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace veltora::bench {

inline const std::filesystem::path& runFolder() {
  static const std::filesystem::path folder = [] {
    const char* given = std::getenv("VELTORA_BENCH_DIR");
    if (given && *given) {
      std::filesystem::create_directories(given);
      return std::filesystem::path(given);
    }
    static const testing::TempFolder fresh("veltora-bench-");
    return fresh.path();
  }();
  return folder;
}

// A folder of its own inside the run's folder, created when missing, for a benchmark that removes or
// rebuilds it whole.
inline std::filesystem::path runSubfolder(const std::string& name) {
  const std::filesystem::path path = runFolder() / name;
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace veltora::bench
