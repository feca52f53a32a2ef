// "随机抽样分组": the sampling dialog "随机抽样及随机分组" on the table loaded at the click, whose two
// buttons start sampling runs on workers. Registered with the program's tools at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>

#include "core/ui/widgets.h"
#include "quality/shell/commands.h"
#include "quality/shell/state.h"

namespace veltora::quality {

// The dialog's widgets (GUI thread).
struct SamplingDialog {
  ui::Toplevel se;
  ui::Combobox comboxlist;
  ui::Entry import_se_entrySW, import_se_entryYZ, import_se_entryYB, import_se2_entry;
  ui::Widget overall, coverage;  // "总体随机", "最大覆盖"
};

// Refuses without a table ("您尚未导入原始数据。") or on a score table ("目前工作文件为专家评分文件，
// 请导入原始数据进行抽样。"), else builds the dialog on `tables.ori` (GUI thread).
std::optional<SamplingDialog> Tchouyang(ui::Interp& interp, HolvaneState& state, const Snapshot& tables,
                                         std::shared_ptr<std::mt19937_64> random);

// Registers "随机抽样分组". A `seed` makes the draws repeatable (tests).
void installSamplingTools(HolvaneTools& tools, ui::Interp& interp, HolvaneState& state,
                          std::optional<std::uint64_t> seed = std::nullopt);

}  // namespace veltora::quality
