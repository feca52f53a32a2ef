// The progress box of a read that a command of the main window makes on its worker (an import of
// the user's files): "正在读取文件…" over the main window once the read has lasted
// ui::kShowProgressAfter, its bar moving as the read tells how far it has come, closed when the
// object goes. The main window stays usable meanwhile, as for every command of its column. Made and
// used on the worker; without a window (an engine test) it shows nothing.
#pragma once

#include <chrono>

#include "quality/shell/state.h"

namespace veltora::ui {
class ProgressBox;
}  // namespace veltora::ui

namespace veltora::quality {

class ReadingBox {
 public:
  explicit ReadingBox(const HolvaneState& state);
  ~ReadingBox();
  ReadingBox(const ReadingBox&) = delete;
  ReadingBox& operator=(const ReadingBox&) = delete;

  // Moves the bar to `share` (0 to 1): at most ten times a second, and always for the end, without
  // waiting for it to be drawn.
  void operator()(double share);

 private:
  const HolvaneState& state_;
  ui::ProgressBox* box_ = nullptr;  // the GUI thread's
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace veltora::quality
