// The row mode's run: data link codes, batches sent one after another with a pause or five at a
// time, answers merged into 分析结果, worker messages for the window. Runs on a worker thread the
// window starts; everything it tells the window goes through `post`.
//
// Messages, in order: ("log", line) for every console line; ("progress_max", rows); ("progress",
// rows handled) after each batch in both modes; ("display_df", RowRunDisplay) with a snapshot of
// the working table, after a stop the lines "已停止处理。" and stoppedRowsText() before it;
// ("error", text) instead of the table when the run fails; the closing console line, then
// ("enable_button") last, whatever happened.
#pragma once

#include <any>
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/platform/http.h"
#include "core/table/table.h"
#include "core/ui/messages.h"
#include "workbench/assist/models/chat_request.h"

namespace veltora::assist {

inline constexpr std::string_view kConcurrentMode = "并发";
inline constexpr std::string_view kSequentialMode = "不并发";
inline constexpr std::size_t kRowsInFlight = 5;

// What the window fixed when the run started; nothing read from a widget afterwards.
struct RowRunSettings {
  std::vector<std::string> columns;
  std::size_t batchSize = 20;
  std::string prompt;  // trimmed
  std::string model;
  std::string key;
  std::string mode;      // "并发" runs concurrently, anything else one batch at a time
  std::string waitText;  // whole seconds, read by the sequential run
};

// The payload of "display_df".
struct RowRunDisplay {
  table::Table table;
  std::optional<std::string> warning;  // for the box "警告"
  // A stopped run's one line, for the console and the window: stoppedRowsText (chat_request.h) of
  // the rows answered so far out of the table's rows.
  std::optional<std::string> stopped;
};


// Lets the window stop a run: the request in flight and the pauses end at once.
class RowRunControl {
 public:
  void stop() { cancel_.cancel(); }
  bool stopped() const { return cancel_.cancelled(); }
  const platform::HttpCancel* cancel() const { return &cancel_; }

 private:
  platform::HttpCancel cancel_;
};

using RunPost = std::function<void(ui::MessageKind, std::any)>;
// One model call: returns the answer document, throws Error (or CallCancelled after a stop).
using BatchCall = std::function<nlohmann::json(const std::string& content)>;

// Reads a whole decimal number as the source language does ("  5 " is 5); throws Error with the
// reason otherwise.
long long parseWholeNumber(const std::string& text);

// Runs the batches over `working` (changed in place: 数据链接代码, and 分析结果 at the end).
void runRowBatches(table::Table& working, const RowRunSettings& settings, const BatchCall& call,
                   const RunPost& post, RowRunControl& control, Sleeper& sleeper,
                   std::size_t inFlight = kRowsInFlight);

}  // namespace veltora::assist
