/*
 * Carries one sampling run from the typed inputs to the saved workbooks. The evaluation object is
 * mapped to a column, a private copy of the report is normalised and prepared, and row positions
 * are drawn from it; those positions then feed both the sampled table and the distribution. Checks
 * that can refuse the run come before the folder question, so a refused or cancelled run leaves no
 * workbook behind. One random engine serves the draw and then the split among experts, so the
 * order of these two steps is part of what a seed reproduces.
 */
#include "quality/sampling/sampling_run.h"

#include "core/platform/error.h"
#include "core/platform/paths.h"
#include "core/table/render.h"
#include "core/ui/dialogs.h"
#include "core/ui/save_report.h"
#include "quality/importing/raw_import.h"
#include "quality/sampling/preparation.h"
#include "quality/sampling/score_sheets.h"
#include "quality/sampling/severity_sampling.h"

namespace veltora::quality {

using table::Column;
using table::Table;

// The strings must match the choices of the dialog's combobox letter for letter; a choice added
// there without a branch here ends the run with the Error below.
std::string evaluationColumn(const std::string& evaluationObject, const Table& report) {
  if (evaluationObject == "上报单位") return "单位名称";
  if (evaluationObject == "县区") return "使用单位、经营企业所属监测机构";
  if (evaluationObject == "地市") return "市级监测机构";
  if (evaluationObject == "省级审核人") return "审核人.1";
  // The drug import keeps the holder in the manufacturer's column.
  if (evaluationObject == "上市许可持有人") return report.has(kDrugMarker) ? "生产厂家" : "上市许可持有人名称";
  throw Error("未知的评估对象：" + evaluationObject);
}

void Tdoing0(HolvaneState& state, const Table& report, const Snapshot& tables, const SamplingRequest& request,
             std::mt19937_64& random, const std::string& parent) {
  // Only truly empty inputs are caught here; an entry holding just blanks goes on to the parsers.
  for (const std::string* input : {&request.fracn1, &request.fracn2, &request.fracn3, &request.no, &request.group_by,
                                   &request.methon}) {
    if (input->empty()) {
      state.onGui([&parent] { ui::dialogs().info("提示信息", "参数设置不完整。", parent); });
      return;
    }
  }
  // Parsed ahead of the table copy and of setDishi, so a refused number leaves the state as it
  // was.
  const ClassSizes sizes = {parseSampleSize(request.fracn1, "一般报告抽样数量"),
                            parseSampleSize(request.fracn2, "严重报告抽样数量"),
                            parseSampleSize(request.fracn3, "死亡报告抽样数量")};
  const int experts = parseExpertCount(request.no);
  // Every text other than "总体随机" selects maximum coverage.
  const SamplingMode mode = request.methon == "总体随机" ? SamplingMode::OverallRandom : SamplingMode::MaxCoverage;
  const auto log = [&state](const std::string& line) { state.writeLog(line); };

  // The run's own copy: the marker and fills never reach the loaded table.
  Table run = report;
  const std::string group_by = evaluationColumn(request.group_by, run);
  if (!run.has(group_by)) throw Error(table::missingColumnMessage(group_by));
  // For these two objects the column `modex` steers chooseCriteria to the device-holder sheet when
  // no criteria are held. Reports with a blank object get the value "未填写" and so form an object of
  // their own. `objects` refers into `run`, so it is read out completely before the assign
  // replaces that column.
  if (request.group_by == "省级审核人" || request.group_by == "上市许可持有人") {
    run.assign("modex", Column::int64s(std::vector<std::int64_t>(run.rowCount(), 1)));
    const Column& objects = run.column(group_by);
    std::vector<table::Cell> cells;
    for (std::size_t row = 0; row < objects.size(); ++row)
      cells.push_back(objects.isNa(row) ? table::Cell::text("未填写") : objects.at(row));
    run.assign(group_by, Column::fromCells(cells));
  }

  const HeldCriteria held{tables.biaozhun.get(), tables.biaozhunSheet, tables.dishi.get(), tables.customCities};
  CriteriaChoice choice = chooseCriteria(run, held, state.peizhidir, log);
  // Stored for later runs at once; it stays in the state even when this run fails or is cancelled
  // further down.
  if (choice.dishi) state.setDishi(std::make_shared<const Table>(std::move(*choice.dishi)));
  log("\n正在抽样，请稍候...已完成30%");

  const Table working = prepareWorking(run, group_by);
  const std::vector<std::uint32_t> drawn = sampleBySeverity(working, sizes, group_by, mode, random);
  if (drawn.empty()) throw Error("按当前设置抽不到任何报告");
  // Reports without an evaluation object: never drawn by object, and in the distribution's totals
  // only; the run says how many.
  const std::vector<std::uint32_t> withoutObject = reportsWithoutObject(working, group_by);
  std::size_t drawnWithout = 0;
  {
    // One flag per working row makes the count a single pass over each list; the sum adds 0 or 1
    // per drawn report.
    std::vector<std::uint8_t> isWithout(working.rowCount(), 0);
    for (std::uint32_t row : withoutObject) isWithout[row] = 1;
    for (std::uint32_t row : drawn) drawnWithout += isWithout[row];
  }
  const std::string note = withoutObjectNote(withoutObject.size(), drawnWithout, group_by, mode);
  const Table sampled = sampledTable(working, drawn);
  checkCriteria(choice.criteria, sampled, experts);

  const std::string folder =
      state.onGui<std::string>([&parent] { return ui::dialogs().chooseFolder("", "", parent); });
  if (folder.empty()) {
    state.writeConsole("随机抽样分组：未选择保存文件夹，抽样未进行。\n");
    return;
  }
  const std::filesystem::path output = platform::pathFromUtf8(folder);
  log("\n正在抽样，请稍候...已完成50%");
  const Table distribution = samplingDistribution(working, drawn, group_by);
  io::WriteReport written = writeSamplingWorkbooks(output, sampled, distribution);

  log("\n正在抽样，请稍候...已完成70%");
  const std::vector<std::vector<std::uint32_t>> groups = expertGroups(sampled, experts, random);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const int expert = static_cast<int>(i) + 1;
    // File numbers start at 1. An expert whose group came out empty, as happens with more experts
    // than reports, still gets a workbook.
    written.add(writeScoreWorkbook(output, scoreSheet(sampled, groups[i], choice.criteria, expert), expert));
  }
  log("\n正在抽样，请稍候...已完成100%");

  const std::string done = "抽样和分组成功，请查看以下文件夹：" + folder + (note.empty() ? "" : "\n" + note);
  state.onGui([done, &parent, &written] { ui::reportSaved(written, "提示信息", done, nullptr, parent); });
  if (!note.empty()) state.writeConsole(note + "\n");
  log("\n" + done + "\n" + io::warningLines(written) + "抽样概况:\n" +
      table::renderPlain(distribution.select({group_by, "原始数量", "抽取总数量"}), table::PlainTextOptions{.asShown = true}));
}

}  // namespace veltora::quality
