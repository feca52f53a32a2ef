// The wait of a model request made from a window of the model tools (core/ui/waiting.h): its line
// reads "正在等待模型回答…（N 秒）" beside the stop. GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "core/ui/waiting.h"

namespace veltora::assist {

// `console` gets the request's console lines; `stopStaysOn` as in WaitControls. The other options
// (a pump window, a request that outlives its window) are taken from `options`.
std::unique_ptr<ui::WaitingRequest> modelWait(ui::Interp& interp, const ui::Widget& trigger, const ui::Widget& stop,
                                              const ui::Widget& line, std::ostream* console,
                                              std::function<bool()> stopStaysOn = {}, ui::WaitOptions options = {});

}  // namespace veltora::assist
