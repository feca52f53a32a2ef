// The workbench's side of a code assistant's runner (tarnix-pyrun): a private folder, the runner
// started in it at the first run, the window's table handed over as typed column files, and the
// runs whose replies are read as they arrive. The workbench never waits on the runner; only tests
// and shutdown wait, with a bound.
//
// One PyRunner per assistant window; used by the GUI thread only. Stopping ends the runner, so the
// next run starts a fresh one with the window's table as it was handed over (in-place changes of
// earlier runs are gone).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/process.h"
#include "core/table/table.h"

namespace veltora::assist::code {

// A folder of the current user only (mode 0700) in the system's temporary folder, removed with
// everything in it when the object goes away.
class PrivateFolder {
 public:
  explicit PrivateFolder(const std::string& prefix);  // throws Error
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Removes the folder now (also done by the destructor).
  void remove();

 private:
  std::filesystem::path path_;
};

// A table that code run by the runner wrote as `file` in `folder` (a CSV file or a workbook, as
// read.h reads it, the report codes 报告编码 and 报告表编码 as text): what the program made for
// itself, read without the decision of an import (a result may hold a header alone). Error when
// `file` is not in `folder`, and as read.h has it.
table::Table readRunnerTable(const PrivateFolder& folder, const std::filesystem::path& file);

// The runner program: `VELTORA_PYRUN` when set, else tarnix-pyrun beside the running program.
std::filesystem::path runnerProgram();

// Writes `table` as the runner's typed column files into `folder` and returns the load command.
std::string writeTableForRunner(const table::Table& table, const std::filesystem::path& folder);

struct RunReply {
  std::string op;        // "load", "chart", "run"
  bool ok = false;
  bool runnerEnded = false;  // the runner ended before it replied (a crash, os._exit, a stop)
  std::string message;   // the failure's message without its kind's name
  std::string traceback;
};

class PyRunner {
 public:
  enum class Kind { Chart, Analysis };
  struct ChartSettings {
    std::string backend = "TkAgg";
    std::vector<std::string> fonts;  // the wanted family first
  };

  // `chart` is set for a chart window (its settings are made whenever a runner starts).
  PyRunner(table::Table table, const std::filesystem::path& folder, std::optional<ChartSettings> chart,
           std::filesystem::path program = runnerProgram());
  ~PyRunner();

  // Starts the runner when none runs (handing over the table and the chart settings), then sends
  // the code. Throws Error when the runner cannot start.
  void run(Kind kind, const std::string& code);
  // True from run() until the run's reply (or the runner's end) has been taken by poll().
  bool busy() const { return busy_; }
  // The replies that have arrived, without waiting. Replies of the hand-over are included.
  std::vector<RunReply> poll();
  // Waits up to `timeoutMs` for the run's reply (tests); nullopt on time-out.
  std::optional<RunReply> waitForRun(int timeoutMs);
  // Ends the runner (and its figure windows).
  void stop();
  bool started() const { return child_ != nullptr; }
  // The descriptor replies arrive on, -1 without a runner.
  int replyDescriptor() const { return child_ ? child_->replyDescriptor() : -1; }

 private:
  void start();
  bool send(const std::string& line);

  table::Table table_;
  std::filesystem::path folder_;
  std::optional<ChartSettings> chart_;
  std::filesystem::path program_;
  std::unique_ptr<platform::ChildProcess> child_;
  std::string pending_;
  std::vector<std::string> waiting_;  // ops sent and not yet answered, in order
  bool busy_ = false;
};

}  // namespace veltora::assist::code
