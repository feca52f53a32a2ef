/*
 * Runs a table through the model in batches and collects the answers by row code. The preparation
 * comes first: codes are written, rows are cut into batches and each batch's text is built, so
 * that the model calls need nothing from the table. Answers are then merged on the run's own
 * thread, whether the calls were made there or by worker threads, and the results are written back
 * in one go at the end. A stop keeps what was merged up to then, and batches without a result are
 * counted and summed up in one warning.
 */
#include "workbench/assist/batch/row_run.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/text/excerpt.h"
#include "core/text/unicode.h"
#include "workbench/assist/batch/batch_text.h"
#include "workbench/assist/batch/model_call.h"

namespace veltora::assist {

using nlohmann::json;
using ui::MessageKind;

long long parseWholeNumber(const std::string& text) {
  const std::string trimmed(text::strip(text));
  std::size_t start = 0;
  if (!trimmed.empty() && (trimmed[0] == '-' || trimmed[0] == '+')) start = 1;
  // The limit of 18 characters after the sign keeps std::stoll from overflowing, since 18 nines
  // still fit a long long. An underscore passes only inside the number, so "1_000" reads as 1000
  // and "_5" is refused.
  bool valid = trimmed.size() > start && trimmed.size() - start <= 18;
  for (std::size_t i = start; valid && i < trimmed.size(); ++i) {
    valid = (trimmed[i] >= '0' && trimmed[i] <= '9') || (trimmed[i] == '_' && i > start && i + 1 < trimmed.size());
  }
  if (!valid) throw Error("“" + text::boundedExcerpt(trimmed) + "”不是整数");
  std::string digits;
  for (char c : trimmed) {
    if (c != '_') digits += c;
  }
  return std::stoll(digits);
}

namespace {

struct Batch {
  std::size_t start = 0;
  std::size_t count = 0;
  std::string label;
};

// The outcome of one batch: its answer's value, or why there is none.
struct BatchOutcome {
  std::size_t index = 0;
  std::optional<json> value;  // the parsed answer; nullopt when the call or the parse failed
  bool cancelled = false;
  std::string failure;  // why the batch brought no result, when it brought none
};

// batches_ and codes_ share one index and are filled before the first call, which lets
// processBatch read batches_ from several threads without a lock. merge changes results_ and
// firstFailure_ and therefore belongs to the run's own thread.
class Run {
 public:
  Run(table::Table& working, const RowRunSettings& settings, const BatchCall& call, const RunPost& post,
      RowRunControl& control, Sleeper& sleeper)
      : working_(working), settings_(settings), call_(call), post_(post), control_(control),
        sleeper_(sleeper) {}

  // Worker threads log through here too in concurrent mode, so post_ has to accept calls from
  // several threads at once.
  void log(const std::string& line) const { post_(MessageKind::Log, line); }

  // process_batch: never throws; console lines for every failure.
  BatchOutcome processBatch(std::size_t index, const std::string& text) const {
    const Batch& batch = batches_[index];
    BatchOutcome outcome;
    outcome.index = index;
    try {
      log("逐行模式调用模型： " + settings_.model);
      const json answer = call_(text);
      const std::string content = answerContent(answer);
      log("\n\n批次 " + batch.label + " API 返回结果:\n " + content);
      try {
        outcome.value = parseAnswer(content, [&](const std::string& line) { log("批次 " + batch.label + ": " + line); });
      } catch (const std::exception& error) {
        outcome.failure = platform::describeFailure(error);
        log("解析 API 结果时出错: " + outcome.failure);
      }
    } catch (const CallCancelled&) {
      // CallCancelled derives from std::exception, so its handler has to precede the general one.
      outcome.cancelled = true;
    } catch (const std::exception& error) {
      // A call that breaks while the run is being stopped counts as cancelled and is not logged as
      // an error.
      if (control_.stopped()) {
        outcome.cancelled = true;
      } else {
        outcome.failure = platform::describeFailure(error);
        log("处理批次 " + batch.label + " 时出错: " + outcome.failure);
      }
    }
    return outcome;
  }

  // Merges a batch's value: only the codes of its own rows; false when it brought no result, whose
  // cause is kept when it is the first batch so far without one.
  bool merge(const BatchOutcome& outcome) {
    const Batch& batch = batches_[outcome.index];
    const auto noResult = [&](const std::string& cause) {
      // Concurrent outcomes arrive in order of completion: if batch index 3 fails before index 1,
      // the cause of 1 replaces that of 3.
      if (!firstFailure_ || outcome.index < firstFailure_->first) firstFailure_.emplace(outcome.index, cause);
      return false;
    };
    if (!outcome.value) return noResult(outcome.failure);
    if (!outcome.value->is_object()) {
      log("处理批次时出错: 批次 " + batch.label + " 的结果不是 JSON 对象");
      return noResult("结果不是 JSON 对象");
    }
    std::size_t own = 0;
    for (auto it = outcome.value->begin(); it != outcome.value->end(); ++it) {
      // A code from another batch is skipped, since storing it could overwrite that batch's own
      // answer.
      if (codes_[outcome.index].count(it.key())) {
        results_[it.key()] = it.value();
        ++own;
      } else {
        log("批次 " + batch.label + " 的结果含有不属于本批次的代码 " + text::boundedExcerpt(it.key()) + "，已跳过。");
      }
    }
    return own > 0 || noResult("结果里没有本批次的数据链接代码");
  }

  void run(std::size_t inFlight) {
    // Has to come first: the code sets below are read from the column this fills.
    writePositionCodes(working_);
    const std::size_t rows = working_.rowCount();
    post_(MessageKind::ProgressMax, static_cast<long long>(rows));
    const bool concurrent = settings_.mode == kConcurrentMode;
    long long pause = 0;
    if (!concurrent) {
      try {
        pause = parseWholeNumber(settings_.waitText);
        if (pause < 0) throw Error("等待时间不能为负数");
      } catch (const Error& error) {
        post_(MessageKind::Error, std::string("等待时间无效: ") + platform::describeFailure(error));
        return;
      }
    }
    // A batch size of 0 becomes 1, as the loop below would otherwise never advance.
    const std::size_t size = std::max<std::size_t>(1, settings_.batchSize);
    const table::Column& codeColumn = working_.column(kLinkColumn);
    for (std::size_t start = 0; start < rows; start += size) {
      // 45 rows in batches of 20 give counts of 20, 20 and 5.
      const std::size_t count = std::min(size, rows - start);
      batches_.push_back({start, count, batchLabel(start, count)});
      std::set<std::string> own;
      for (std::size_t r = start; r < start + count; ++r) own.insert(codeColumn.text(r));
      codes_.push_back(std::move(own));
    }
    // Cut every batch's text before any is sent: the threads never read the working table.
    std::vector<std::string> texts;
    for (const Batch& batch : batches_) {
      texts.push_back(batchText(working_, batch.start, batch.start + batch.count, settings_.columns));
    }
    std::size_t empty = 0;
    std::size_t handled = 0;
    bool stopped = false;
    if (concurrent) {
      runConcurrently(texts, inFlight, empty, handled, stopped);
    } else {
      for (std::size_t i = 0; i < batches_.size() && !stopped; ++i) {
        const BatchOutcome outcome = processBatch(i, texts[i]);
        // An answer that came in while the stop was set is dropped here, neither merged nor
        // counted as handled.
        if (outcome.cancelled || control_.stopped()) {
          stopped = true;
          break;
        }
        if (!merge(outcome)) ++empty;
        handled += batches_[i].count;
        post_(MessageKind::Progress, static_cast<long long>(handled));
        // A pause cut short ends the loop, but the batch merged before it stays counted.
        if (pause > 0 && !sleeper_.sleepFor(std::chrono::seconds(pause), control_.cancel())) stopped = true;
      }
    }
    // Runs after a stop as well, so the answers merged so far reach the table.
    fillResults(working_, results_);
    RowRunDisplay display{working_, std::nullopt, std::nullopt};
    if (stopped) {
      log("已停止处理。");
      display.stopped = stoppedRowsText(handled, rows);
      log(*display.stopped);
    } else if (empty > 0) {
      display.warning = "共 " + std::to_string(batches_.size()) + " 个批次，其中 " + std::to_string(empty) +
                        " 个批次未获得有效结果，相应行的分析结果为空。";
      if (firstFailure_) {
        *display.warning += "第一个未获得结果的批次 " + batches_[firstFailure_->first].label + "：" +
                           text::boundedExcerpt(firstFailure_->second);
      }
    }
    post_(MessageKind::DisplayDf, std::move(display));
  }

 private:
  // Workers claim batches through next and put outcomes into finished; this thread alone takes
  // them out and merges them, so results_ needs no lock.
  void runConcurrently(const std::vector<std::string>& texts, std::size_t inFlight, std::size_t& empty,
                       std::size_t& handled, bool& stopped) {
    std::mutex mutex;
    std::condition_variable done;
    std::deque<BatchOutcome> finished;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    const std::size_t workers = std::min(std::max<std::size_t>(1, inFlight), batches_.size());
    for (std::size_t w = 0; w < workers; ++w) {
      threads.emplace_back([&] {
        for (;;) {
          const std::size_t index = next.fetch_add(1);
          if (index >= texts.size()) return;
          BatchOutcome outcome;
          outcome.index = index;
          if (control_.stopped()) {
            // Even an unsent batch delivers an outcome: the receiving loop waits for one per batch
            // and would otherwise block for good.
            outcome.cancelled = true;
          } else {
            outcome = processBatch(index, texts[index]);
          }
          std::lock_guard lock(mutex);
          finished.push_back(std::move(outcome));
          done.notify_one();
        }
      });
    }
    for (std::size_t received = 0; received < texts.size(); ++received) {
      BatchOutcome outcome;
      {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return !finished.empty(); });
        outcome = std::move(finished.front());
        finished.pop_front();
      }
      if (outcome.cancelled) {
        stopped = true;
        // The loop goes on draining after a stop, so answers that did arrive are still merged.
        continue;
      }
      if (!merge(outcome)) ++empty;
      handled += batches_[outcome.index].count;
      post_(MessageKind::Progress, static_cast<long long>(handled));
    }
    // The workers hold references to this method's locals and must end before it returns.
    for (std::thread& thread : threads) thread.join();
    // Also catches a stop that none of the outcomes carried.
    stopped = stopped || control_.stopped();
  }

  table::Table& working_;
  const RowRunSettings& settings_;
  const BatchCall& call_;
  const RunPost& post_;
  RowRunControl& control_;
  Sleeper& sleeper_;
  std::vector<Batch> batches_;
  std::vector<std::set<std::string>> codes_;
  std::map<std::string, json> results_;
  std::optional<std::pair<std::size_t, std::string>> firstFailure_;  // batch index and cause
};

}  // namespace

void runRowBatches(table::Table& working, const RowRunSettings& settings, const BatchCall& call,
                   const RunPost& post, RowRunControl& control, Sleeper& sleeper, std::size_t inFlight) {
  try {
    Run run(working, settings, call, post, control, sleeper);
    run.run(inFlight);
  } catch (const std::exception& error) {
    post(MessageKind::Error, std::string("处理文件时出错: ") + platform::describeFailure(error));
  }
  // Posted outside the try, so the window gets its button back after a failed run too.
  post(MessageKind::Log, std::string(settings.mode == kConcurrentMode ? "并发模式：执行完毕。" : "不并发模式：执行完毕。"));
  post(MessageKind::EnableButton, {});
}

}  // namespace veltora::assist
