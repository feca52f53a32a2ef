/*
 * Handles one button press: it checks the selection, runs the branch for the named operation, and
 * adds a record to the trail at the very end. Paths that do not complete return earlier, so they
 * add no record.
 */
#include "workbench/cleaning/session.h"

#include <set>

#include "core/platform/failure_text.h"
#include "workbench/cleaning/replay.h"

namespace veltora::workbench {

using table::Table;
using Kind = ConfirmResult::Kind;

bool runsWithoutSelection(const std::string& method) {
  static const std::set<std::string> exempt = {"重置索引", "查看数据", "查看轨迹", "批量规整", "新建一列", "整体去重"};
  return exempt.count(method) > 0;
}

ConfirmResult CleaningSession::on_confirm(const std::string& method, const std::vector<std::string>& selected,
                                          const CleaningFields& fields, const TrailFileReader& readTrail,
                                          std::ostream& console) {
  ConfirmResult result;
  // The parameters start as an empty dict, which is what 查看数据 records.
  TrailRecord record{method, selected, text::PyValue::dict()};
  if (selected.empty() && !runsWithoutSelection(method)) {
    result.kind = Kind::Refused;
    result.boxTitle = "错误";
    result.boxText = "没有选择任何列";
    return result;
  }
  try {
    if (isCleaningOperation(method)) {
      Table work = df_;
      OperationOutcome outcome = runLiveOperation(work, method, selected, fields);
      if (!outcome.completed()) {
        // The live form is given no console, so a refusal's line is written here.
        if (!outcome.consoleLine.empty()) console << outcome.consoleLine << '\n' << std::flush;
        result.kind = Kind::Refused;
        result.boxTitle = outcome.boxTitle;
        result.boxText = outcome.boxText;
        return result;
      }
      df_ = std::move(work);
      record.params = std::move(outcome.params);
    } else if (method == "查看数据") {
    } else if (method == "查看轨迹") {
      if (operation_log_.empty()) return result;
      result.kind = Kind::ShowTrail;
      result.trail = trailTable(operation_log_);
      return result;
    } else if (method == "批量规整") {
      // An empty reader function counts as a cancelled choice; calling it would throw.
      const std::optional<Table> trail = readTrail ? readTrail() : std::nullopt;
      if (!trail) return result;
      // Rows that fail inside the trail do not throw, so the press still completes and the whole
      // trail is recorded. If the replay throws, `df_` keeps its old table.
      df_ = CLEAN_replay_operations(df_, *trail, console);
      // The trail is nested under the key that the replay reads back, for example {'guize': {'方法':
      // ['整体去重'], '作用列': [[]], …}}.
      record.params = text::PyValue::dict({{text::PyValue::str("guize"), columnForm(*trail)}});
    } else {
      return result;
    }
  } catch (const std::exception& failure) {
    result.kind = Kind::Failed;
    result.failure = platform::describeFailure(failure);
    return result;
  }
  operation_log_.push_back(std::move(record));
  console << trailText(operation_log_) << '\n' << std::flush;
  result.kind = Kind::Completed;
  return result;
}

}  // namespace veltora::workbench
