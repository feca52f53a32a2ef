/*
 * Drives one normaliser run from the term request to its closing event. The renumbered table feeds
 * the prompt, the model's answer becomes proposed term lists, and the confirmed lists go with the
 * chosen columns to classifyReports, which is handed the same table that the complete event later
 * receives. Failures and stops travel as exceptions: the inner handlers log where needed and
 * rethrow, and the outer ones turn them into the error or stopped event.
 */
#include "workbench/assist/normaliser/pipeline.h"

#include <chrono>
#include <ctime>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"

namespace veltora::assist::normaliser {

namespace {

// Turns a GUI request without an answer into an exception, so callers can use the value directly.
// The classification handler in runNormaliser compares against this exact message, so both texts
// have to change together.
template <class T>
T answered(std::optional<T> value) {
  if (!value) throw Error("窗口已关闭");
  return std::move(*value);
}

}  // namespace

RunChoices checkRunChoices(std::string_view batchSize, std::string_view interval, std::string_view maximum) {
  RunChoices choices;
  choices.settings = checkRunSettings(batchSize, interval);
  choices.maximum = checkMaximum(maximum);
  return choices;
}

std::string logLine(std::string_view message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  return "[" + std::string(stamp) + "] " + std::string(message) + "\n";
}

std::string unclassifiedText(std::size_t count) { return std::to_string(count) + " 条报告未获得分类结果"; }

void runNormaliser(table::Table working, const RunChoices& choices, const RunGui& gui, const RunEvents& events,
                   const RunServices& services) {
  // The stamp goes before the whole message, so a message that opens with a line feed leaves the
  // stamp on a line of its own: "\nX" becomes "[12:00:00] \nX\n".
  const auto log = [&](std::string_view message) {
    if (events.log) events.log(logLine(message));
  };
  const auto console = [&](const std::string& line) {
    if (events.console) events.console(line);
  };
  RequestContext request;
  request.tokFile = services.tokFile;
  request.client = services.client;
  request.sleeper = services.sleeper;
  request.cancel = services.cancel;
  request.modelName = [&] { return answered(gui.modelName()); };
  request.console = events.console;
  request.log = [&](const std::string& line) { log(line); };
  const auto call = [&](const std::string& prompt, const std::string& system, const nlohmann::ordered_json& format) {
    return callModel(request, prompt, system, format);
  };
  // Without a cancel object this is false, and the run cannot be stopped through it.
  const auto stopRequested = [&] { return services.cancel && services.cancel->cancelled(); };

  try {
    log("\n🔧 开始生成所有术语集");
    TermLists terms;
    try {
      const long long maximum = choices.maximum;
      working = renumberReports(working);
      const std::string mode = answered(gui.termMode());
      console("模式: " + mode);
      const std::string prompt = termPrompt(working, maximum, mode);
      log("\n发送术语集生成请求...");
      nlohmann::ordered_json format;
      format["type"] = "json_object";
      const std::string answer = call(prompt, termSystemMessage(maximum), format);
      log("大模型返回:\n" + answer);
      console("【终端打印】大模型返回原始信息:\n" + answer);
      const TermLists proposed = interpretTermAnswer(answer, maximum, [&](const std::string& line) { log(line); });
      // Checked on both sides of the dialog. If a stop arrives while the dialog is open and it
      // comes back with empty lists, the second check reports a stop; otherwise acceptConfirmed
      // would report a cancelled confirmation as an error.
      if (stopRequested()) throw RunStopped();
      const TermLists confirmed = cleanConfirmedLines(answered(gui.confirmTerms(proposed)));
      if (stopRequested()) throw RunStopped();
      terms = acceptConfirmed(confirmed, maximum);
    } catch (const RunStopped&) {
      // A stop passes on without a failure line in the log.
      throw;
    } catch (const std::exception& failure) {
      log(std::string("术语集生成失败: ") + platform::describeFailure(failure));
      throw;
    }

    log("\n⚙️ 开始批量规整数据");
    ClassifyOutcome outcome;
    bool oneToMany = false;
    try {
      oneToMany = answered(gui.matchMode()) == kOneToMany;
      std::vector<std::string> candidates;
      for (const std::string& name : working.names()) {
        if (name != "level_0" && name != "index") candidates.push_back(name);
      }
      const std::vector<std::string> columns = answered(gui.chooseColumns(candidates));
      if (stopRequested()) throw RunStopped();
      // The hooks refer to locals of this function and must not be called after it has returned.
      ClassifyHooks hooks;
      hooks.log = [&](const std::string& line) { log(line); };
      hooks.console = events.console;
      hooks.request = call;
      hooks.batchDone = [&](std::size_t rows, const table::Table& snapshot) {
        if (events.progress) events.progress(rows, snapshot);
      };
      hooks.pause = [&](long long seconds) {
        // The stop is tested before the length, so a zero interval still lets a stop through.
        // False tells the caller that the run was stopped.
        if (stopRequested()) return false;
        if (seconds <= 0) return true;
        Sleeper& sleeper = services.sleeper ? *services.sleeper : realSleeper();
        return sleeper.sleepFor(std::chrono::seconds(seconds), services.cancel);
      };
      outcome = classifyReports(working, terms, oneToMany, choices.settings, columns, hooks);
    } catch (const RunStopped&) {
      throw;
    } catch (const Error& failure) {
      // classifyReports logs its own failures; the GUI requests before it do not.
      if (const std::string cause = platform::describeFailure(failure); cause == "窗口已关闭") log("批量规整失败: " + cause);
      throw;
    }
    // Reports without a result only cause a warning; the run still completes and passes the count
    // on.
    if (outcome.unclassified > 0) log("⚠️ " + unclassifiedText(outcome.unclassified));
    log("\n✅ 处理完成！");
    if (events.complete) events.complete(working, oneToMany, outcome.unclassified);
  } catch (const RunStopped&) {
    log("\n已停止处理。");
    if (events.stopped) events.stopped();
  } catch (const std::exception& failure) {
    const std::string cause = platform::describeFailure(failure);
    log(std::string("\n❌ 处理失败: ") + cause);
    if (events.error) events.error(cause);
  }
}

}  // namespace veltora::assist::normaliser
