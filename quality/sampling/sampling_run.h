// The sampling run `Tdoing0`: checks its inputs, takes its own copy of the report table, chooses the
// criteria, prepares the working table, draws per severity class, asks for the output folder and
// writes the sampled-data, distribution and score workbooks, with its progress in the log pane.
// Runs on a worker; dialogs and log lines go through the state's GUI link.
#pragma once

#include <random>
#include <string>

#include "quality/shell/state.h"

namespace veltora::quality {

// The dialog's inputs as typed, and the button pressed.
struct SamplingRequest {
  std::string fracn1;    // 其他
  std::string fracn2;    // 严重伤害
  std::string fracn3;    // 死亡
  std::string no;        // experts
  std::string group_by;  // evaluation object as chosen ("上报单位", …)
  std::string methon;    // "最大覆盖" or "总体随机"
};

// The column of an evaluation object in `report` (上市许可持有人 of a drug export: 生产厂家, where the
// drug import keeps the holder); Error for an unknown one.
std::string evaluationColumn(const std::string& evaluationObject, const table::Table& report);

// Runs the sampling on `report` with the criteria of `tables` (biaozhun, dishi as the run starts).
// An incomplete request shows "参数设置不完整。"; sizes and the expert count are checked, and a run
// that would draw nothing fails, before the folder question; a cancelled folder question ends the
// run with nothing written. Throws Error (nothing written after it) for a failure the caller shows.
// The completion box, the log and the console say how many reports had no evaluation object
// (withoutObjectNote). `parent` (a window path, the sampling dialog) owns the run's boxes and its
// folder question; "" leaves them to the main window.
void Tdoing0(HolvaneState& state, const table::Table& report, const Snapshot& tables, const SamplingRequest& request,
             std::mt19937_64& random, const std::string& parent = {});

}  // namespace veltora::quality
