/*
 * Drives a progress box on the GUI thread for a read running on a worker. Creation and deletion
 * wait for the GUI thread, while bar updates are posted; since the queue keeps order, updates
 * posted earlier run before the box is deleted.
 */
#include "quality/shell/reading_box.h"

#include "core/ui/interp.h"
#include "core/ui/progress_box.h"
#include "core/ui/read_progress.h"

namespace veltora::quality {

ReadingBox::ReadingBox(const HolvaneState& state) : state_(state) {
  try {
    box_ = state_.onGui<ui::ProgressBox*>([]() -> ui::ProgressBox* {
      ui::Interp* interp = ui::Interp::current();
      // A null box makes the updates and the destructor do nothing.
      if (!interp) return nullptr;
      return new ui::ProgressBox(*interp, ".", ui::kReadingTitle, ui::kReadingFilesText,
                                 static_cast<int>(ui::kShowProgressAfter.count()));
    });
  } catch (const WindowGone&) {
    box_ = nullptr;
  }
}

ReadingBox::~ReadingBox() {
  if (!box_) return;
  try {
    state_.onGui([box = box_] { delete box; });
  } catch (...) {
    // The program is ending: its windows go with it.
  }
}

void ReadingBox::operator()(double share) {
  if (!box_) return;
  const auto now = std::chrono::steady_clock::now();
  if (share < 1 && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  state_.postGui([box = box_, share] { box->update(share); });
}

}  // namespace veltora::quality
