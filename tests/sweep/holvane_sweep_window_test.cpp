// The screen sweep of the quality-assessment tool holvane: started as on a first start (setting.cfg
// written, the configuration folder chosen and seeded from the default package); then for a device
// and then a drug export every button of the main window is run as a click, in the column's order:
// the import loads the export, the sampling writes the experts' score workbooks, which the sweep
// fills as experts would, and the statistics read them (tests/support/screen_sweep.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/platform/paths.h"
#include "core/platform/process.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "quality/program/program_window.h"
#include "quality/shell/start_up.h"
#include "tests/support/expert_scores.h"
#include "tests/support/screen_sweep.h"

namespace veltora::testing {
namespace holvane_sweep_window_test {

namespace fs = std::filesystem;
namespace qa = veltora::quality;
using Step = SweepStep;

constexpr const char* kSamplingTitle = "随机抽样及随机分组";
// The scoring runs a second time with the service answering in mode Malformed, under its entry's
// name with this after it.
constexpr const char* kUnreadableAnswer = "（模型回答无法解析）";
// And, on the device export, once more with the service answering only after a minute (in the
// sample too).
constexpr const char* kSlowAnswer = "（模型慢答）";
constexpr const char* kSlowKind = "器械";
constexpr int kExperts = 2;

// Where a kind's sampling writes its score workbooks, and the files the statistics read from there.
fs::path scoreFolder(const fs::path& scratch, const std::string& kind) { return scratch / "scores" / kind; }
fs::path scoreWorkbook(const fs::path& folder, int expert) {
  return folder / platform::pathFromUtf8("●专家评分表" + std::to_string(expert) + ".xlsx");
}
std::vector<std::string> scoreFiles(const fs::path& folder) {
  std::vector<std::string> files = {
      platform::pathToUtf8(folder / platform::pathFromUtf8("●(最终评分需导入)被抽出的所有数据.xlsx"))};
  for (int expert = 1; expert <= kExperts; ++expert)
    files.push_back(platform::pathToUtf8(scoreWorkbook(folder, expert)));
  return files;
}

std::string entryName(const std::string& label, const std::string& kind) {
  return "按钮 " + label + "（" + kind + "）";
}

// What the entries need beyond the defaults, for the export of `kind`.
std::vector<SweepInput> inputTable(const fs::path& scratch, const fs::path& config, const std::string& kind,
                                   const fs::path& exportFile) {
  std::vector<SweepInput> rows;
  const auto row = [&rows, &kind](const std::string& label) -> SweepInput& {
    return inputRow(rows, entryName(label, kind));
  };
  row("导入原始数据").answers = {{"openmany", "", std::vector<std::string>{platform::pathToUtf8(exportFile)}}};
  // Two deaths, half the serious reports and a tenth of the others, for two experts, into a folder
  // of the kind's own.
  fs::create_directories(scoreFolder(scratch, kind));
  SweepInput& sampling = row("随机抽样分组");
  sampling.answers = {{"folder", "", platform::pathToUtf8(scoreFolder(scratch, kind))}};
  sampling.steps = {Step::type(kSamplingTitle, 0, "2"), Step::type(kSamplingTitle, 1, "0.5"),
                    Step::type(kSamplingTitle, 2, "0.1"), Step::type(kSamplingTitle, 3, std::to_string(kExperts)),
                    Step::press(kSamplingTitle, "总体随机")};
  row("评估得分统计").answers = {{"openmany", "", scoreFiles(scoreFolder(scratch, kind))}};
  // The model scoring of the first expert's workbook, in batches of 50 reports without pauses,
  // through to its save question and closing box.
  constexpr const char* kScoring = "医疗器械不良事件报告自动评分系统-V1.1测试版";
  SweepInput& scoring = row("人工智能评分");
  scoring.answers = {{"open", "", platform::pathToUtf8(scoreWorkbook(scoreFolder(scratch, kind), 1))}};
  scoring.steps = {Step::press(kScoring, "选择评分表文件"), Step::type(kScoring, 0, "50"), Step::type(kScoring, 1, "0"),
                   Step::press(kScoring, "开始评分")};
  // Once more with a service whose answers cannot be read: the run logs each report's failure and
  // closes with its warning box.
  SweepInput unreadable = scoring;
  unreadable.entry += kUnreadableAnswer;
  // Up to the first report's request, which waits: the scoring window is checked while it waits and
  // after its stop, then the model manager it opens, with its test call.
  SweepInput slow = scoring;
  slow.entry += kSlowAnswer;
  rows.push_back(unreadable);
  if (kind == kSlowKind) {
    constexpr const char* kManager = "API管理器 v1.1";
    slow.steps = {Step::press(kScoring, "选择评分表文件"), Step::type(kScoring, 0, "1"), Step::type(kScoring, 1, "0"),
                  Step::awaitModel(kScoring, "开始评分", "停止处理"), Step::press(kScoring, "大模型管理"),
                  Step::selectRows(kManager, 0, 1), Step::awaitModel(kManager, "测试模型", "停止")};
    rows.push_back(slow);
  }
  // The criteria workbook of the configuration folder.
  row("更改评分标准").answers = {
      {"open", "", platform::pathToUtf8(config / platform::pathFromUtf8("tolvex_质量评估.xls"))}};
  return rows;
}

TEST(ScreenSweep, Holvane) {
  SweepSession session("holvane", VELTORA_SWEEP_DIR, 31);
  Sweep& sweep = session.sweep;
  const fs::path scratch = session.scratch.path();
  const fs::path program = scratch / "bin";
  fs::create_directories(program);

  // As main() starts the tool; the first start asks for the configuration folder and seeds it.
  qa::HolvaneState state;
  state.console = &session.console;
  qa::initialiseState(state, program);
  state.def_path = fs::path(VELTORA_PROGRAM_DIR) / "data" / "def.zip";
  {
    qa::HolvaneTools tools;
    const std::unique_ptr<qa::HolvaneProgram> tool = qa::buildHolvane(session.interp, state, tools);
    qa::settleConfiguration(state);
    session.pointModelsAt(state.peizhidir);
    tool->window->applyIcon();
    sweep.settle();
    // The log pane is where the runs tell how far they are.
    sweep.setProgressProbe([&tool] { return std::to_string(tool->window->logText().size()); });
    sweep.checkWindow("主窗口", ".");
    sweep.maximiseMainWindow();

    for (const auto& [kind, file] :
         {std::pair{"器械", session.exports.deviceFile}, std::pair{"药品", session.exports.drugFile}}) {
      sweep.setInputs(inputTable(scratch, state.peizhidir, kind, file));
      sweep.setAfterEntry([&scratch, &sweep, kind = std::string(kind)](const SweepRecord& record) {
        // The scoring window, its run done: its other buttons.
        if (record.name == entryName("人工智能评分", kind)) sweep.runOpenedWindows(record);
        if (record.name != entryName("随机抽样分组", kind)) return;
        // The experts' work.
        for (int expert = 1; expert <= kExperts; ++expert)
          fillExpertScores(scoreWorkbook(scoreFolder(scratch, kind), expert));
      });
      // The buttons as a user takes them: the import and the built-in cleaning first, which prepare
      // the tables the others read, then the column from the top.
      std::vector<SweepEntry> entries = sweep.buttonEntries(tool->window->frame0.path(), "按钮 ", ".");
      for (SweepEntry& entry : entries) entry.name += "（" + std::string(kind) + "）";
      const auto first = [&entries](const std::string& name) {
        std::stable_partition(entries.begin(), entries.end(), [&name](const SweepEntry& e) { return e.name == name; });
      };
      first(entryName("内置数据清洗", kind));
      first(entryName("导入原始数据", kind));
      for (SweepEntry& entry : entries) {
        entry.keep = entry.name == entryName("导入原始数据", kind) || entry.name == entryName("内置数据清洗", kind);
        sweep.run(entry);
      }
      for (const SweepEntry& entry : entries) {
        if (entry.name != entryName("人工智能评分", kind)) continue;
        if (!sweep.sampled()) {
          session.models.setMode(ChatMode::Malformed);
          sweep.run({entry.name + kUnreadableAnswer, entry.acting, entry.click, false});
        }
        if (sweep.input(entry.name + kSlowAnswer)) {
          session.models.setMode(ChatMode::Slow, 60'000);
          sweep.run({entry.name + kSlowAnswer, entry.acting, entry.click, false});
        }
        session.models.setMode(ChatMode::Normal);
      }
    }

    std::cout << sweep.finish() << std::endl;
    EXPECT_TRUE(sweep.failures().empty()) << sweep.summary();
  }
}

}  // namespace holvane_sweep_window_test
}  // namespace veltora::testing
