/*
 * Two small factories that give the waits of the model tools the same waiting text. modelWait
 * overwrites the text and the console in the options it receives and passes the other fields on as
 * the caller set them, so a text set there has no effect.
 */
#include "workbench/assist/models/model_wait_window.h"

#include "workbench/assist/models/chat_request.h"

namespace veltora::assist {

std::unique_ptr<ui::WaitingRequest> modelWait(ui::Interp& interp, const ui::Widget& trigger, const ui::Widget& stop,
                                              const ui::Widget& line, std::ostream* console,
                                              std::function<bool()> stopStaysOn, ui::WaitOptions options) {
  options.waitingText = kModelWaitingText;
  options.console = console;
  return std::make_unique<ui::WaitingRequest>(interp, ui::WaitControls{trigger, stop, line, std::move(stopStaysOn)},
                                              std::move(options));
}

std::unique_ptr<ui::WaitingLine> modelWaitingLine(ui::Interp& interp, const ui::Widget& line) {
  return std::make_unique<ui::WaitingLine>(interp, line, kModelWaitingText);
}

}  // namespace veltora::assist
