// The wait of a model request made from a window of the model tools (core/ui/waiting.h): its line
// reads "正在等待模型回答…（N 秒）" beside the stop, or beside the progress bar of a run that sends
// its requests from workers of its own. GUI thread only.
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

// The waiting line of a run whose workers send model requests through a ui::WatchedHttpClient: it
// counts the request in flight that has waited longest once count() is called with that client.
std::unique_ptr<ui::WaitingLine> modelWaitingLine(ui::Interp& interp, const ui::Widget& line);

}  // namespace veltora::assist
