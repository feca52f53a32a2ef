// The module state of the basic-statistics tool brenvo: the loaded report table, the run-time
// settings `ini`, the folders and the two outputs every part of the tool writes to (the main window's
// log pane and progress bar). One object per process, created by main and reached by reference;
// GUI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "core/app/settings_cfg.h"
#include "core/table/table.h"

namespace veltora::basicstats {

inline constexpr const char* kVersionNow = "1.1.0";
inline constexpr const char* kTitlePrefix = "Veltora药械妆不良反应报表统计分析工具_";

// The tables a window holds. Tables are snapshots: a command that changes one builds a changed copy
// and hands it to its window, which takes it on success; windows opened earlier keep theirs.
struct TablePair {
  table::Table shown;   // the table the window displays
  table::Table source;  // the report table behind it, which drill-down searches
};

// `ini`: the run-time settings. Before the first import only the main window's buttons are there
// (the window keeps its widgets itself).
struct Ini {
  std::optional<std::string> mode;           // 模式: "药品", "器械", "化妆品" or "其他"
  std::optional<std::string> originalMode;   // 原始模式: "是" for a table the tool saved, else "否"
  std::optional<table::Table> cleaned;       // 清洗后的文件
  std::optional<table::Table> byRegistration;  // 证号
};

struct BrenvoState {
  std::optional<table::Table> ori;   // 0 (nullopt) until the first import
  std::optional<table::Table> data;  // the same table as ori after every import
  Ini ini;
  std::string version_now = kVersionNow;
  std::string title_all = std::string(kTitlePrefix) + kVersionNow;
  std::filesystem::path csdir;      // the program folder
  std::filesystem::path def_path;   // data/def.zip of the program folder
  std::filesystem::path peizhidir;  // the configuration folder
  app::SettingsRecord setting_cfg;

  // The log pane (text appended as is) and the progress bar (steps done, all steps).
  std::function<void(const std::string&)> log;
  std::function<void(double, double)> progress;
  std::ostream* console = nullptr;

  // `模式` of the latest import ("其他" before any): the kind of data of a window opened now on the
  // imported table. A window's own commands use the kind it was opened with (MenuTarget::dataMode,
  // ContextRequest::dataMode), never this.
  std::string importedMode() const { return ini.mode.value_or("其他"); }

  // The configuration folder as text, ending with a separator; a workbook's name is appended to it.
  std::string peizhidirText() const;
  // A file of the configuration folder.
  std::filesystem::path inConfig(const std::string& fileName) const;
  void writeLog(const std::string& line) const {
    if (log) log(line);
  }
};

// A failure of a command the user started: the console line and the error box "错误信息" with
// "<label>失败：<cause>", over `owner` when given, else over the window that asks.
void reportFailure(const BrenvoState& state, const std::string& label, const std::string& cause,
                   const std::string& owner = {});

}  // namespace veltora::basicstats
