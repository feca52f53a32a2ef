/*
 * Builds the sampling dialog and turns each press of its buttons into a run on a worker. The table
 * is fixed when the dialog opens, while the inputs and the criteria snapshot are taken at the
 * press, before the worker starts. Every run seeds an engine of its own from one shared generator,
 * which is the only thing the runs draw on under a lock.
 */
#include "quality/sampling/sampling_window.h"

#include <memory>
#include <mutex>

#include "core/platform/failure_text.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "core/ui/tasks.h"
#include "quality/importing/raw_import.h"
#include "quality/importing/score_import.h"
#include "quality/sampling/sampling_run.h"
#include "quality/shell/main_window.h"

namespace veltora::quality {

namespace {

// Guards the generator shared by the workers: two presses in quick succession may reach it at the
// same time.
std::mutex randomMutex;

}  // namespace

// The returned struct may be dropped by the caller, as the tool command does, because the button
// commands hold their own copies of the widget handles.
std::optional<SamplingDialog> Tchouyang(ui::Interp& interp, HolvaneState& state, const Snapshot& tables,
                                         std::shared_ptr<std::mt19937_64> random) {
  if (!tables.ori) {
    ui::dialogs().info("提示", "您尚未导入原始数据。");
    return std::nullopt;
  }
  if (isScoreTable(*tables.ori)) {
    ui::dialogs().info("提示", "目前工作文件为专家评分文件，请导入原始数据进行抽样。");
    return std::nullopt;
  }
  SamplingDialog dialog;
  dialog.se = ui::Toplevel::create(ui::mainWindow(interp), {{"-background", "steelblue"}});
  dialog.se.title("随机抽样及随机分组");
  dialog.se.center(420, 330, ui::Rounding::Down);
  const ui::Obj font = ui::Obj::list({ui::Obj(holvaneFontFamily()), ui::Obj(11)});
  // The fixed grid options are put in front of the caller's, so `grid` only adds to them, such as
  // the padding of the expert row.
  const auto label = [&dialog, &font](const std::string& text, int row, bool withFont, ui::Options grid = {}) {
    ui::Options options = {{"-text", text}, {"-background", "steelblue"}, {"-foreground", "snow"}};
    if (withFont) options.push_back({"-font", font});
    ui::Widget widget = ui::createWidget("label", dialog.se, options);
    grid.insert(grid.begin(), {{"-row", row}, {"-column", 0}, {"-sticky", "w"}});
    widget.grid(grid);
  };
  const auto entry = [&dialog, &font](int row, ui::Options grid = {}) {
    ui::Entry field(ui::createWidget("entry", dialog.se, {{"-width", 10}, {"-background", "#FFFFFF"}, {"-font", font}}));
    grid.insert(grid.begin(), {{"-row", row}, {"-column", 1}, {"-sticky", "w"}});
    field.grid(grid);
    return field;
  };
  const std::string separator(41, '-');
  label("评估对象：", 1, true);
  // These texts are passed on unchanged as `group_by` and must be ones evaluationColumn knows.
  dialog.comboxlist = ui::Combobox::create(dialog.se, {"上报单位", "县区", "地市", "省级审核人", "上市许可持有人"},
                                           {{"-width", 25}, {"-height", 10}, {"-state", "readonly"}});
  dialog.comboxlist.current(0);
  dialog.comboxlist.grid({{"-row", 2}, {"-column", 0}});
  label(separator, 3, false);
  label("死亡报告抽样数量（>1)或比例(<=1)：", 4, true);
  dialog.import_se_entrySW = entry(4);
  label("严重报告抽样数量（>1)或比例(<=1)：", 6, true);
  dialog.import_se_entryYZ = entry(6);
  label("一般报告抽样数量（>1)或比例(<=1)：", 8, true);
  dialog.import_se_entryYB = entry(8);
  label(separator, 9, false);
  const ui::Options spaced = {{"-pady", ui::Obj::list({ui::Obj(0), ui::Obj(10)})}};
  label("抽样后随机分组数（专家数量）：", 10, true, spaced);
  dialog.import_se2_entry = entry(10, spaced);

  // Shared ownership keeps this table alive for the dialog and its running workers, even if
  // another one is loaded meanwhile.
  const std::shared_ptr<const table::Table> report = tables.ori;
  const auto makeButton = [&](const std::string& text, int column) {
    ui::Widget button = ui::createWidget(
        "button", dialog.se,
        {{"-text", text}, {"-width", 12}, {"-background", "steelblue"}, {"-foreground", "snow"}, {"-font", font},
         {"-relief", "groove"}, {"-activebackground", "lightsteelblue"}});
    button.grid({{"-row", 12}, {"-column", column}, {"-sticky", "w"}, {"-pady", 10}});
    // `dialog` is a local of Tchouyang, so the command captures a copy. It is taken before the
    // button itself is stored, which does no harm since only the entries, the combobox and the
    // window are used.
    const SamplingDialog widgets = dialog;
    button.setCommand([&state, widgets, text, report, random] {
      // Filled by position: 一般, 严重, 死亡, experts, object, method. This is the reverse of the order
      // of the three size fields on screen.
      SamplingRequest request{widgets.import_se_entryYB.get(), widgets.import_se_entryYZ.get(),
                              widgets.import_se_entrySW.get(), widgets.import_se2_entry.get(),
                              widgets.comboxlist.get(), text};
      const std::string parent = widgets.se.path();
      // Criteria as they are when the run starts.
      const Snapshot atPress = state.snapshot();
      // Everything the worker needs is captured by value except `state`, which must outlive it.
      ui::PROGRAM_thread_it([&state, request, parent, report, atPress, random] {
        try {
          std::mt19937_64 own;
          {
            // The lock covers a single number from the shared generator; the long draw then runs
            // on `own` without blocking other runs. With a fixed seed, a run's result depends on
            // how many runs took their number before it.
            std::lock_guard lock(randomMutex);
            own.seed((*random)());
          }
          Tdoing0(state, *report, atPress, request, own, parent);
        } catch (const WindowGone&) {
        } catch (const std::exception& failure) {
          reportFailure(state, "随机抽样分组", platform::describeFailure(failure), parent);
        }
      });
    });
    return button;
  };
  // The caption doubles as the request's `methon`, so renaming this button would change the
  // sampling mode Tdoing0 picks.
  dialog.overall = makeButton("总体随机", 0);
  dialog.coverage = makeButton("最大覆盖", 1);
  return dialog;
}

// The one generator made here is shared by every dialog opened later. `interp` and `state` are
// captured by reference and must live as long as the registered tool.
void installSamplingTools(HolvaneTools& tools, ui::Interp& interp, HolvaneState& state, std::optional<std::uint64_t> seed) {
  auto random = std::make_shared<std::mt19937_64>(makeRandom(seed));
  tools.add(kSamplingTool, [&interp, &state, random](const Snapshot& atClick) {
    state.onGui([&] { Tchouyang(interp, state, atClick, random); });
  });
}

}  // namespace veltora::quality
