// The box and the console lines that follow a save: the save's own box when the writer wrote
// everything as it was, else the warning box with the save's sentence and what was not, at most ten
// of its lines (the console has them all).
#include "core/ui/save_report.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/ui/dialogs.h"

namespace veltora::ui {
namespace save_report_test {

TEST(ReportSaved, TheSavesOwnBoxOrTheWarningWithWhatWasNotWrittenAsItWas) {
  std::vector<std::string> twelve;
  for (int k = 1; k <= 12; ++k) twelve.push_back("第 " + std::to_string(k) + " 条");
  std::string firstTen, all;
  for (int k = 0; k < 12; ++k) {
    if (k < 10) firstTen += "\n" + twelve[k];
    all += "警告：" + twelve[k] + "\n";
  }
  struct Case {
    std::vector<std::string> warnings;
    std::string kind, title, message, console;
  };
  const Case cases[] = {
      {{}, "info", "提示", "文件写入成功。", ""},
      {{"甲", "乙"}, "warning", "警告", "文件写入成功。\n\n以下内容未能按原样写入：\n甲\n乙", "警告：甲\n警告：乙\n"},
      {twelve, "warning", "警告", "文件写入成功。\n\n以下内容未能按原样写入：" + firstTen + "\n……另有 2 条", all},
  };
  const auto previous = installDialogs(std::make_shared<ScriptedDialogs>());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warnings.size());
    auto script = std::make_shared<ScriptedDialogs>();
    installDialogs(script);
    std::ostringstream console;
    reportSaved(io::WriteReport{c.warnings}, "提示", "文件写入成功。", &console);
    ASSERT_EQ(script->asked().size(), 1u);
    EXPECT_EQ(script->asked()[0].kind, c.kind);
    EXPECT_EQ(script->asked()[0].title, c.title);
    EXPECT_EQ(script->asked()[0].message, c.message);
    EXPECT_EQ(console.str(), c.console);
  }
  installDialogs(previous);
}

// The warnings of a save of several files name each file.
TEST(ReportSaved, ASaveOfSeveralFilesNamesEachFile) {
  io::WriteReport all;
  all.add(io::WriteReport{{"甲"}}, "一.xlsx");
  all.add(io::WriteReport{{"乙", "丙"}}, "二.xlsx");
  all.add(io::WriteReport{{"丁"}});
  EXPECT_EQ(all.warnings, (std::vector<std::string>{"一.xlsx：甲", "二.xlsx：乙", "二.xlsx：丙", "丁"}));
}

}  // namespace save_report_test
}  // namespace veltora::ui
