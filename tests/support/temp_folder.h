// A fresh folder below the system's temporary folder ($TMPDIR) for one test or one benchmark run,
// removed with everything in it when the object goes away. The name is new each time and the folder
// is created only when no other has that name, so runs side by side never share one.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace veltora::testing {

class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "veltora-test-") {
    std::random_device random;
    for (;;) {
      path_ = std::filesystem::temp_directory_path() /
              (std::string(prefix) + std::to_string(random()) + std::to_string(random()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace veltora::testing
