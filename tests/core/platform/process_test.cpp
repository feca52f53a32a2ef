#include "core/platform/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "core/platform/error.h"
#include "core/platform/files.h"
#include "tests/support/temp_folder.h"

namespace veltora::platform {
namespace process_test {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using veltora::testing::TempFolder;

void writeScript(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(RunProgram, PassesEachArgumentWholeAndReturnsTheExitStatus) {
  TempFolder temp;
  // A program folder with blanks, and arguments that a shell would split, expand or glob.
  std::filesystem::path program = temp / "program folder" / "echo args";
  writeScript(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > \"$OUT\"\nexit 7\n");
  ScopedEnv out("OUT", (temp / "out.txt").string());
  EXPECT_EQ(runProgram(program, {"a b", "*", "$HOME", "it's \"quoted\"", ""}), 7);
  EXPECT_EQ(readFile(temp / "out.txt"), "a b|*|$HOME|it's \"quoted\"||");
}

TEST(RunProgram, ExitStatusesAndSignals) {
  EXPECT_EQ(runProgram("/bin/true"), 0);
  EXPECT_EQ(runProgram("false"), 1);  // found along PATH
  EXPECT_EQ(runProgram("/bin/sh", {"-c", "kill -9 $$"}), 128 + 9);
}

TEST(RunProgram, AProgramThatCannotStartIsAnError) {
  TempFolder temp;
  for (const auto& missing : {temp / "no such program", std::filesystem::path("veltora-no-such-tool")}) {
    try {
      runProgram(missing);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), HasSubstr("无法启动 " + missing.string() + "（未安装？）："));
    }
  }
}

TEST(DesktopOpener, ARecordingOpenerStandsInForTheDesktop) {
  RecordingDesktopOpener recorder;
  setDesktopOpener(&recorder);
  std::vector<std::string> outcomes;
  const auto told = [&outcomes](const std::string& failure) { outcomes.push_back(failure); };
  desktopOpener().openFolder("/home/anna/veltora", told);
  desktopOpener().openPage("https://example.invalid/help", told);
  EXPECT_EQ(outcomes, (std::vector<std::string>{"", ""}));
  setDesktopOpener(nullptr);
  auto requests = recorder.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].folder);
  EXPECT_EQ(requests[0].target, "/home/anna/veltora");
  EXPECT_FALSE(requests[1].folder);
  EXPECT_EQ(requests[1].target, "https://example.invalid/help");
}

#ifndef _WIN32
// The system opener hands its target to xdg-open; a stand-in xdg-open first on PATH records it, so
// no browser or file manager opens.
TEST(DesktopOpener, TheSystemOpenerHandsTheTargetToXdgOpen) {
  TempFolder temp;
  std::filesystem::path log = temp / "opened.txt";
  writeScript(temp / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + log.string() + "\"\n");
  ScopedEnv path("PATH", (temp / "bin").string() + ":" + std::getenv("PATH"));

  desktopOpener().openFolder(temp / "资源库 folder", {});
  desktopOpener().openPage("https://example.invalid/a b", {});
  EXPECT_THROW(desktopOpener().openPage("--help", {}), Error);

  std::string opened;
  for (int attempt = 0; attempt < 100; ++attempt) {  // at most 5 s
    if (std::filesystem::exists(log)) opened = readFile(log);
    if (std::count(opened.begin(), opened.end(), '\n') >= 2) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_THAT(opened, HasSubstr((temp / "资源库 folder").string() + "\n"));
  EXPECT_THAT(opened, HasSubstr("https://example.invalid/a b\n"));
}

// On a busy machine xdg-open takes over five seconds to try every browser it knows before it gives
// up; its failure is still told.
TEST(DesktopOpener, ASlowOpenerFailureIsStillTold) {
  TempFolder temp;
  writeScript(temp / "bin" / "xdg-open", "#!/bin/sh\nsleep 6\nexit 3\n");
  ScopedEnv path("PATH", (temp / "bin").string() + ":" + std::getenv("PATH"));
  std::mutex mutex;
  std::optional<std::string> outcome;
  desktopOpener().openFolder(temp.path(), [&](const std::string& failure) {
    std::lock_guard lock(mutex);
    outcome = failure;
  });
  for (int attempt = 0; attempt < 300; ++attempt) {  // at most 15 s
    {
      std::lock_guard lock(mutex);
      if (outcome) break;
    }
    std::this_thread::sleep_for(50ms);
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(outcome, std::optional<std::string>("系统中没有能打开它的文件管理器或浏览器（xdg-open 以状态 3 结束）"));
}

// The first code point of `text` is a CJK ideograph: the message opens with a Chinese sentence.
bool opensInChinese(const std::string& text) {
  if (text.size() < 3) return false;
  const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  if ((byte(0) & 0xF0) != 0xE0) return false;
  const unsigned codePoint = ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
  return codePoint >= 0x4E00 && codePoint <= 0x9FFF;
}

// An opener that ends with a failure (no file manager or browser: xdg-open's status 3, its message
// on standard error) is told back with the cause in Chinese; one that ends well is told back empty.
// Both are told on the opener's thread, a moment after the call returned.
TEST(DesktopOpener, TheSystemOpenerTellsWhatBecameOfTheRequest) {
  TempFolder temp;
  const struct {
    const char* script;
    std::string outcome;
  } cases[] = {
      {"echo 'xdg-open: no method available for opening' >&2; exit 3",
       "系统中没有能打开它的文件管理器或浏览器（xdg-open 以状态 3 结束）"},
      {"exit 2", "要打开的文件或文件夹不存在（xdg-open 以状态 2 结束）"},
      {"exit 0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    writeScript(temp / "bin" / "xdg-open", std::string("#!/bin/sh\n") + c.script + "\n");
    ScopedEnv path("PATH", (temp / "bin").string() + ":" + std::getenv("PATH"));
    for (const bool folder : {true, false}) {
      std::mutex mutex;
      std::vector<std::string> outcomes;
      std::thread::id caller = std::this_thread::get_id(), teller;
      const auto told = [&](const std::string& failure) {
        std::lock_guard lock(mutex);
        outcomes.push_back(failure);
        teller = std::this_thread::get_id();
      };
      if (folder) desktopOpener().openFolder(temp.path(), told);
      else desktopOpener().openPage("https://example.invalid/", told);
      for (int attempt = 0; attempt < 200; ++attempt) {  // at most 10 s
        {
          std::lock_guard lock(mutex);
          if (!outcomes.empty()) break;
        }
        std::this_thread::sleep_for(50ms);
      }
      std::this_thread::sleep_for(50ms);
      std::lock_guard lock(mutex);
      EXPECT_EQ(outcomes, std::vector<std::string>{c.outcome});
      EXPECT_NE(teller, caller);
    }
  }
  EXPECT_EQ(openerFailureCause(0), "");
  EXPECT_EQ(openerFailureCause(137), "xdg-open 被信号 9 终止");
  EXPECT_TRUE(opensInChinese(openerFailureCause(1)) && opensInChinese(openerFailureCause(4)) &&
              opensInChinese(openerFailureCause(9)));
}

// Failures the windows show after their action and "：" (a missing xdg-open, a program that is
// not there, files that cannot be read or written) open with a Chinese sentence; the system's cause
// is a sentence of its own.
TEST(FailureCauses, OpenWithAChineseSentenceAndKeepTheDetail) {
  TempFolder temp;
  std::filesystem::create_directories(temp / "empty-bin");
  ScopedEnv path("PATH", (temp / "empty-bin").string());
  const struct {
    const char* what;
    std::function<void()> fails;
    std::vector<std::string> parts;
  } cases[] = {
      {"folder without xdg-open", [&] { desktopOpener().openFolder(temp / "资源库", {}); },
       {"无法启动 xdg-open（未安装？）。打开文件夹 " + (temp / "资源库").string() + " 时出错：文件或文件夹不存在"}},
      {"page without xdg-open", [] { desktopOpener().openPage("https://example.invalid/", {}); },
       {"无法启动 xdg-open（未安装？）。打开网页 https://example.invalid/ 时出错："}},
      {"page that is no address", [] { desktopOpener().openPage("--help", {}); }, {"不是有效的网页地址：“--help”"}},
      {"missing program", [&] { runProgram(temp / "缺少的程序"); }, {"无法启动 " + (temp / "缺少的程序").string() + "（未安装？）"}},
      {"missing file", [&] { readFile(temp / "无.txt"); }, {"读取文件 " + (temp / "无.txt").string() + " 失败：文件不存在或无法打开"}},
      {"folder read as a file", [&] { readFile(temp.path()); }, {"失败：这是文件夹，不是文件"}},
      {"write into a missing folder", [&] { writeFileAtomically(temp / "no" / "a.txt", "x"); },
       {"写入文件 " + (temp / "no" / "a.txt").string() + " 失败：无法在文件所在的文件夹中创建临时文件（文件或文件夹不存在）"}},
  };
  for (const auto& c : cases) {
    try {
      c.fails();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& error) {
      EXPECT_TRUE(opensInChinese(error.what())) << c.what << ": " << error.what();
      for (const std::string& part : c.parts) EXPECT_THAT(error.what(), HasSubstr(part)) << c.what;
    }
  }
}
#endif

}  // namespace process_test
}  // namespace veltora::platform
