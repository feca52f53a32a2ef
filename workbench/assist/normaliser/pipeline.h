// One run of the device report normaliser, on its worker thread: term sets from the model, their
// confirmation, the column choice and the batch classification of a copy of the window's table.
// Everything the run needs of the window (field values, the two dialogs) comes through `RunGui`,
// whose calls the window answers on the GUI thread; a call answered with nothing (the window has
// gone) fails the run. Everything it reports goes out through `RunEvents`. Touches no widget.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/http.h"
#include "core/table/table.h"
#include "workbench/assist/normaliser/classify.h"
#include "workbench/assist/normaliser/model_request.h"
#include "workbench/assist/normaliser/terms.h"

namespace veltora::assist::normaliser {

// The settings of a run, checked on the GUI thread when "开始处理" is pressed; the run uses these.
struct RunChoices {
  RunSettings settings;
  long long maximum = 15;
};
// Throws Error("处理参数无效：<label> <text>") for the first field that cannot be used.
RunChoices checkRunChoices(std::string_view batchSize, std::string_view interval, std::string_view maximum);

struct RunGui {
  std::function<std::optional<std::string>()> termMode;   // "选择模式:"
  std::function<std::optional<std::string>()> matchMode;  // "匹配模式:"
  std::function<std::optional<std::string>()> modelName;  // "大模型选择:", at each request
  // The term confirmation: the boxes' lines trimmed without blank ones, or three empty lists when
  // the dialog was dismissed.
  std::function<std::optional<TermLists>(const TermLists& proposed)> confirmTerms;
  // The column choice among the run table's columns (without "level_0" and "index"): the send
  // columns ("报告编码" first).
  std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>& candidates)> chooseColumns;
};

struct RunEvents {
  std::function<void(const std::string& line)> log;  // a finished log line ("[HH:MM:SS] …\n")
  std::function<void(const std::string& line)> console;
  // After each batch: the rows it held and the table as it now stands.
  std::function<void(std::size_t rows, const table::Table& snapshot)> progress;
  std::function<void(const table::Table& result, bool oneToMany, std::size_t unclassified)> complete;
  std::function<void(const std::string& error)> error;
  std::function<void()> stopped;
};

struct RunServices {
  std::filesystem::path tokFile;
  platform::HttpClient* client = nullptr;
  Sleeper* sleeper = nullptr;  // realSleeper() when null
  const platform::HttpCancel* cancel = nullptr;
};

// "[HH:MM:SS] " + message + "\n", local time.
std::string logLine(std::string_view message);

// The warning of a run that left k reports without a result.
std::string unclassifiedText(std::size_t count);

// Runs the whole pipeline on `working` (the run's own copy); ends with exactly one of
// complete, error or stopped.
void runNormaliser(table::Table working, const RunChoices& choices, const RunGui& gui, const RunEvents& events,
                   const RunServices& services);

}  // namespace veltora::assist::normaliser
