// Speed of the row-mode batch run. The run against the scripted chat service on the loopback
// server (2,000 rows, 20 a batch, every answer after 200 ms): the concurrent mode against the
// sequential mode with no pause, the concurrent one keeping at most five requests in flight. And
// the driver's own work on 100,000 rows (link codes, batch texts, extraction of each answer's JSON
// part, merge, 分析结果) with the answers ready in memory; bench/assist_pandas.py runs the same
// steps in pandas and prints both. Each result is checked before it counts.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <mutex>

#include "bench/checks.h"
#include "bench/run_folder.h"
#include "core/platform/files.h"
#include "tests/support/fake_chat_service.h"
#include "workbench/assist/batch/batch_text.h"
#include "workbench/assist/batch/model_call.h"
#include "workbench/assist/batch/row_run.h"
#include "workbench/assist/models/tok_file.h"

namespace veltora::bench {
namespace {

using assist::RowRunSettings;
using table::Table;
namespace fs = std::filesystem;

// The same table as bench/assist_pandas.py makes.
Table generated(std::size_t rows) {
  std::vector<std::string> descriptions(rows), products(rows), codes(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    descriptions[r] = "患者使用后出现头痛和恶心，持续" + std::to_string(r % 97) + "小时";
    products[r] = "一次性输液器" + std::to_string(r % 1000);
    codes[r] = "3" + std::to_string(1000000 + r);
  }
  Table table;
  table.append("报告编码", table::Column::texts(codes));
  table.append("器械故障表现", table::Column::texts(descriptions));
  table.append("产品名称", table::Column::texts(products));
  return table;
}

struct Outcome {
  Table table;
  std::size_t errors = 0;
};

Outcome runAgainstService(testing::FakeChatService& service, const std::string& mode) {
  const fs::path folder = runSubfolder("assist");
  const fs::path tok = folder / "tok.xml";
  assist::writeDefaultTok(tok, assist::TokDefault::Batch);
  assist::updateTok(tok, assist::TokDefault::Batch, [&](platform::XmlElement root) {
    platform::XmlElement entry = root.appendChild("model");
    entry.setAttribute("name", "本地");
    entry.appendChild("url").setText(service.url());
    entry.appendChild("model").setText("local");
    entry.appendChild("api_key").setText("k");
  });
  auto client = platform::makeHttpClient();
  assist::ModelCallContext context;
  context.tokFile = tok;
  context.client = client.get();
  const RowRunSettings settings{{"器械故障表现", "产品名称"}, 20, "规整", "本地", "k", mode, "0"};
  Outcome outcome;
  outcome.table = generated(2'000);
  assist::RowRunControl control;
  std::mutex mutex;
  assist::runRowBatches(
      outcome.table, settings,
      [&](const std::string& content) {
        return assist::callRowModel(context, settings.key, settings.prompt, content, settings.model, control.cancel());
      },
      [&](ui::MessageKind kind, std::any payload) {
        std::lock_guard lock(mutex);
        if (kind == ui::MessageKind::Error) ++outcome.errors;
        if (kind == ui::MessageKind::DisplayDf) outcome.table = std::any_cast<assist::RowRunDisplay>(payload).table;
      },
      control, assist::realSleeper());
  fs::remove_all(folder);
  return outcome;
}

void BM_RowRunAgainstService(benchmark::State& state, const char* mode) {
  testing::FakeChatService service;
  service.setLatency(std::chrono::milliseconds(200));
  for (auto _ : state) {
    const Outcome outcome = runAgainstService(service, mode);
    check(outcome.errors == 0, "no failed run");
    check(outcome.table.text(1999, outcome.table.position("分析结果")) == "结果2000", "every row answered");
  }
  check(service.maxInFlight() <= 5, "at most five requests in flight");
  state.counters["max_in_flight"] = service.maxInFlight();
}
BENCHMARK_CAPTURE(BM_RowRunAgainstService, Sequential, "不并发")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_RowRunAgainstService, Concurrent, "并发")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_DriverWork(benchmark::State& state) {
  const std::size_t rows = 100'000;
  const Table source = generated(rows);
  // The answers, ready: one per batch, as the service's parsed body.
  std::vector<nlohmann::json> answers;
  for (std::size_t start = 0; start < rows; start += 20) {
    nlohmann::ordered_json codes = nlohmann::ordered_json::object();
    for (std::size_t r = start; r < start + 20; ++r) codes["R" + std::to_string(r + 1)] = "结果" + std::to_string(r + 1);
    answers.push_back(nlohmann::json::parse(testing::FakeChatService::answerBody("```json\n" + codes.dump(2) + "\n```")));
  }
  const RowRunSettings settings{{"器械故障表现", "产品名称"}, 20, "规整", "本地", "k", "不并发", "0"};
  for (auto _ : state) {
    Table working = source;
    std::size_t next = 0;
    std::size_t errors = 0;
    std::optional<Table> shown;
    assist::RowRunControl control;
    assist::runRowBatches(
        working, settings, [&](const std::string&) { return answers[next++]; },
        [&](ui::MessageKind kind, std::any payload) {
          if (kind == ui::MessageKind::Error) ++errors;
          if (kind == ui::MessageKind::DisplayDf) shown = std::any_cast<assist::RowRunDisplay>(payload).table;
        },
        control, assist::realSleeper());
    check(errors == 0 && shown && next == answers.size(), "every batch sent");
    check(shown->text(rows - 1, shown->position("分析结果")) == "结果100000", "the last row answered");
  }
  recordPeak(state);
}
BENCHMARK(BM_DriverWork)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace veltora::bench
