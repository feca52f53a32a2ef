/*
 * Runs Python code in a separate child process, exchanging one JSON object per line with it.
 * Starting the process writes the table to column files in the private folder and sends a "load"
 * command naming them, then "chart" if there are chart settings; each run adds a "run" command.
 * The names of unanswered commands wait in `waiting_`, in sending order, and poll matches incoming
 * lines against them without tying up the caller until the code ends. PrivateFolder supplies the
 * folder and registers it for removal at program exit, in case its owner is never destroyed.
 */
#include "workbench/assist/code/py_runner.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/io/json_parse.h"
#include "core/io/read.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"

namespace veltora::assist::code {

namespace {

using nlohmann::json;

// Writes the values as they lie in memory, with no header or count. The reader therefore depends
// on the type and row count in the "load" command. A count of zero still creates an empty file.
template <typename T>
void writeRaw(const std::filesystem::path& file, const T* data, size_t count) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (count) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count * sizeof(T)));
  if (!out) throw Error("无法写入 " + file.string());
}

// Encodes one cell of a mixed column so that its kind survives JSON. Missing becomes null, None
// becomes {"none":1}, and a date 5 ns after the epoch becomes {"ns":5}, which keeps it apart from
// the plain integer 5. Kinds not listed fall back to the column's text.
json cellJson(const table::Column& column, size_t row) {
  const table::Cell cell = column.at(row);
  switch (cell.kind()) {
    case table::Cell::Kind::Missing: return nullptr;
    case table::Cell::Kind::None: return json{{"none", 1}};
    case table::Cell::Kind::Bool: return cell.asBool();
    case table::Cell::Kind::Int: return cell.asInt();
    case table::Cell::Kind::Float: return cell.asFloat();
    case table::Cell::Kind::DateTime: return json{{"ns", cell.asDateTime().ns}};
    case table::Cell::Kind::Text: return cell.asText();
    default: return column.text(row);
  }
}

// The private folders still open, removed when the program ends (a window left open at exit).
// Never destroyed, so the exit handler can still use them whatever the order of static teardown.
std::mutex& foldersMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
// Hold foldersMutex around each use of this set.
std::set<std::string>& openFolders() {
  static auto* folders = new std::set<std::string>;
  return *folders;
}
void removeOpenFolders() {
  std::lock_guard lock(foldersMutex());
  for (const std::string& folder : openFolders()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  openFolders().clear();
}

}  // namespace

// Creates the folder on disk at once and throws if that fails, so a constructed object has a
// folder.
PrivateFolder::PrivateFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so `pattern` holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw Error("无法创建临时文件夹: " + pattern);
  ::chmod(pattern.c_str(), 0700);
  path_ = pattern;
  // A function-local static is initialized once, so the exit handler is registered with the first
  // folder and not again for later ones.
  static const bool registered = [] { return std::atexit(removeOpenFolders) == 0; }();
  (void)registered;
  std::lock_guard lock(foldersMutex());
  openFolders().insert(path_.string());
}

PrivateFolder::~PrivateFolder() { remove(); }

// May be called early and again by the destructor; the second call finds nothing left to delete.
// Failures are ignored, since the destructor must not throw.
void PrivateFolder::remove() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  std::lock_guard lock(foldersMutex());
  openFolders().erase(path_.string());
}

table::Table readRunnerTable(const PrivateFolder& folder, const std::filesystem::path& file) {
  // The file must lie directly in the folder: a path in a subfolder has another parent and is
  // refused.
  if (folder.path().empty() || file.parent_path() != folder.path()) {
    throw Error("文件 " + platform::pathToUtf8(file) + " 不在程序的临时文件夹中");
  }
  return io::readSheet(io::ReadPass(), file, io::ReadOptions{{"报告编码", "报告表编码"}});
}

// A non-empty environment variable wins over the program beside the executable; one set to an
// empty string counts as unset.
std::filesystem::path runnerProgram() {
  if (const char* set = std::getenv("VELTORA_PYRUN"); set != nullptr && *set != '\0') return set;
  return platform::programFolder() / "tarnix-pyrun";
}

// Writes one set of files per column and returns the "load" command describing them. The dump has
// no indentation and escapes line breaks inside names, so the command stays on one line as the
// exchange requires.
std::string writeTableForRunner(const table::Table& table, const std::filesystem::path& folder) {
  json columns = json::array();
  const size_t rows = table.rowCount();
  for (size_t c = 0; c < table.columnCount(); ++c) {
    const table::Column& column = table.column(c);
    // Files are named by position (col0, col1, ...), so column names that repeat or hold a slash
    // cannot clash or break a path.
    const std::string base = "col" + std::to_string(c);
    json spec{{"name", table.name(c)}, {"file", base + ".bin"}};
    const auto file = folder / (base + ".bin");
    switch (column.type()) {
      case table::ColumnType::Int64:
        spec["type"] = "int64";
        writeRaw(file, column.int64s().data(), rows);
        break;
      case table::ColumnType::Float64:
        spec["type"] = "float64";
        writeRaw(file, column.float64s().data(), rows);
        break;
      case table::ColumnType::Bool:
        spec["type"] = "bool";
        writeRaw(file, column.bools().data(), rows);
        break;
      case table::ColumnType::DateTime:
        spec["type"] = "datetime";  // NaT is numpy's NaT: the smallest int64
        writeRaw(file, column.int64s().data(), rows);
        break;
      case table::ColumnType::Text: {
        spec["type"] = "text";
        const table::TextDictionary& dictionary = column.dictionary();
        std::string bytes;
        // One more entry than there are texts, starting at 0. For "ab" and "c" the bytes are "abc"
        // and the offsets 0, 2, 3, so text k runs from offset k up to offset k+1. The offsets
        // count bytes, not characters.
        std::vector<uint64_t> offsets{0};
        for (size_t k = 0; k < dictionary.size(); ++k) {
          bytes += dictionary.at(static_cast<uint32_t>(k));
          offsets.push_back(bytes.size());
        }
        spec["dictionary"] = base + ".dict";
        spec["offsets"] = base + ".offsets";
        writeRaw(folder / (base + ".dict"), bytes.data(), bytes.size());
        writeRaw(folder / (base + ".offsets"), offsets.data(), offsets.size());
        writeRaw(file, column.codes().data(), rows);
        break;
      }
      default: {
        spec["type"] = "object";
        // Replaces the ".bin" name set above, as no such file is written for this kind of column.
        spec["file"] = base + ".json";
        json cells = json::array();
        for (size_t r = 0; r < rows; ++r) cells.push_back(cellJson(column, r));
        std::ofstream out(folder / (base + ".json"), std::ios::binary | std::ios::trunc);
        out << cells.dump();
        if (!out) throw Error("无法写入 " + (folder / (base + ".json")).string());
      }
    }
    columns.push_back(std::move(spec));
  }
  return json{{"op", "load"}, {"rows", rows}, {"columns", columns}}.dump();
}

PyRunner::PyRunner(table::Table table, const std::filesystem::path& folder, std::optional<ChartSettings> chart,
                   std::filesystem::path program)
    : table_(std::move(table)), folder_(folder), chart_(std::move(chart)), program_(std::move(program)) {}

PyRunner::~PyRunner() { stop(); }

bool PyRunner::send(const std::string& line) { return child_ && child_->write(line + "\n"); }

// The column files are complete before the process is started and told to load them. Clearing
// `pending_` keeps half a line from an earlier process out of the new one's first reply.
void PyRunner::start() {
  const std::string load = writeTableForRunner(table_, folder_);
  child_ = std::make_unique<platform::ChildProcess>(program_, std::vector<std::string>{}, folder_);
  pending_.clear();
  waiting_.clear();
  send(load);
  waiting_.push_back("load");
  if (chart_) {
    send(json{{"op", "chart"}, {"backend", chart_->backend}, {"fonts", chart_->fonts}}.dump());
    waiting_.push_back("chart");
  }
}

// Queues the code without waiting for the replies to "load" or "chart". A living process is
// reused, so later runs do not write or send the table again.
void PyRunner::run(Kind kind, const std::string& code) {
  if (busy_) throw Error("代码正在运行");
  if (!child_ || !child_->running()) {
    child_.reset();
    start();
  }
  send(json{{"op", "run"}, {"kind", kind == Kind::Chart ? "chart" : "analysis"}, {"code", code}}.dump());
  waiting_.push_back("run");
  busy_ = true;
}

// Returns the replies that are complete so far, possibly none. A line whose end has not arrived
// stays in `pending_` for the next call.
std::vector<RunReply> PyRunner::poll() {
  std::vector<RunReply> out;
  if (!child_) return out;
  const bool open = child_->readAvailable(pending_);
  size_t newline;
  while ((newline = pending_.find('\n')) != std::string::npos) {
    const std::string line = pending_.substr(0, newline);
    pending_.erase(0, newline + 1);
    RunReply reply;
    try {
      const json parsed = io::parseJsonWithin<json>(line, "运行器的回复");
      reply.op = parsed.value("op", "");
      reply.ok = parsed.value("ok", false);
      reply.message = parsed.value("message", "");
      reply.traceback = parsed.value("traceback", "");
    } catch (const io::JsonError& e) {
      // An unreadable line names no command, so it is credited to the oldest waiting one. An
      // unreadable answer to "run" thus still ends the run.
      reply.op = waiting_.empty() ? "" : waiting_.front();
      reply.message = platform::describeFailure(e);
    } catch (const std::exception& e) {
      reply.op = waiting_.empty() ? "" : waiting_.front();
      reply.message = std::string("运行器的回复无法读取: ") + platform::describeFailure(e);
    }
    // One entry goes per line received, so the runner has to answer each command with exactly one
    // line, in order.
    if (!waiting_.empty()) waiting_.erase(waiting_.begin());
    if (reply.op == "run") busy_ = false;
    out.push_back(std::move(reply));
  }
  // Handled after the lines above, so a last reply sent just before the exit still counts. If the
  // process dies after answering "load", only the commands behind it are reported as failed.
  if (!open) {
    // The runner has gone: every command still waiting fails, and the next run starts afresh.
    child_->end();
    const std::optional<int> status = child_->exitStatus();
    for (const std::string& op : waiting_) {
      RunReply reply;
      reply.op = op;
      reply.runnerEnded = true;
      reply.message = "代码运行器已退出（状态 " + std::to_string(status.value_or(-1)) + "）";
      if (op == "run") busy_ = false;
      out.push_back(std::move(reply));
    }
    waiting_.clear();
    child_.reset();
  }
  return out;
}

// Blocks the calling thread in steps of about 20 ms until the run's reply comes. Replies to other
// commands are discarded. A timeout returns nullopt but does not stop the run, so the runner stays
// busy.
std::optional<RunReply> PyRunner::waitForRun(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!child_) return std::nullopt;
    child_->waitReadable(20);
    for (RunReply& reply : poll())
      if (reply.op == "run") return std::move(reply);
  }
  return std::nullopt;
}

// Ends the process and forgets its commands without producing replies for them, unlike an exit
// noticed by poll. The object stays usable: the next run starts a new process and loads the table
// again.
void PyRunner::stop() {
  if (!child_) return;
  child_->end();
  child_.reset();
  waiting_.clear();
  pending_.clear();
  busy_ = false;
}

}  // namespace veltora::assist::code
