#include "core/platform/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <thread>

#include "core/platform/error.h"
#include "core/platform/files.h"
#include "tests/support/temp_folder.h"

namespace veltora::platform {
namespace {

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
      EXPECT_THAT(error.what(), HasSubstr("starting " + missing.string() + ": "));
    }
  }
}

TEST(DesktopOpener, ARecordingOpenerStandsInForTheDesktop) {
  RecordingDesktopOpener recorder;
  setDesktopOpener(&recorder);
  desktopOpener().openFolder("/home/anna/veltora");
  desktopOpener().openPage("https://example.invalid/help");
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

  desktopOpener().openFolder(temp / "资源库 folder");
  desktopOpener().openPage("https://example.invalid/a b");
  EXPECT_THROW(desktopOpener().openPage("--help"), Error);

  std::string opened;
  for (int attempt = 0; attempt < 100; ++attempt) {  // at most 5 s
    if (std::filesystem::exists(log)) opened = readFile(log);
    if (std::count(opened.begin(), opened.end(), '\n') >= 2) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_THAT(opened, HasSubstr((temp / "资源库 folder").string() + "\n"));
  EXPECT_THAT(opened, HasSubstr("https://example.invalid/a b\n"));
}
#endif

}  // namespace
}  // namespace veltora::platform
