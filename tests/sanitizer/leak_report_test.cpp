// The leak suppressions of the sanitizer run (scripts/lsan-suppressions.txt) and the leak check
// held off while Cairo finishes a PDF file (core/chart/cairo_stream.cpp) leave out the libraries'
// own caches and leaks only: a leak of ours through the same libraries is still reported. Each case
// runs veltora_leak_probe (leak_probe.cpp) with the suppressions and options scripts/test gives.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

extern char** environ;

namespace veltora::sanitizer_test {
namespace {

using ::testing::HasSubstr;

struct ProbeRun {
  int status = -1;     // the exit status, 128 + signal for a signal
  std::string report;  // what it wrote to its standard error
};

ProbeRun runProbe(const std::string& which, const std::string& folder) {
  // The suppressions and options of scripts/test --sanitize: its ASAN_OPTIONS when it runs this
  // test, else the one of them the suppressions need (whole allocation stacks).
  const char* given = std::getenv("ASAN_OPTIONS");
  const std::string asan = std::string("ASAN_OPTIONS=") + (given ? given : "detect_leaks=1:fast_unwind_on_malloc=0");
  const std::string lsan =
      "LSAN_OPTIONS=suppressions=" VELTORA_SOURCE_DIR "/scripts/lsan-suppressions.txt:print_suppressions=0";
  std::vector<std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (text.rfind("ASAN_OPTIONS=", 0) != 0 && text.rfind("LSAN_OPTIONS=", 0) != 0) variables.push_back(text);
  }
  variables.push_back(asan);
  variables.push_back(lsan);
  std::vector<char*> env;
  for (std::string& variable : variables) env.push_back(variable.data());
  env.push_back(nullptr);
  std::string program = VELTORA_LEAK_PROBE;
  std::vector<char*> argv{program.data(), const_cast<char*>(which.c_str()), const_cast<char*>(folder.c_str()),
                          nullptr};

  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe[1], 2);
    ::execve(argv[0], argv.data(), env.data());
    ::_exit(127);
  }
  ::close(pipe[1]);
  ProbeRun run;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) run.report.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The reported leaks, one text each: from "Direct leak of" or "Indirect leak of" to its blank line.
std::vector<std::string> leaksIn(const std::string& report) {
  std::vector<std::string> leaks;
  for (size_t at = report.find(" leak of "); at != std::string::npos; at = report.find(" leak of ", at + 1)) {
    const size_t end = report.find("\n\n", at);
    leaks.push_back(report.substr(at, end == std::string::npos ? std::string::npos : end - at));
  }
  return leaks;
}

TEST(LeakReports, OurLeaksThroughTheFontAndDrawingLibrariesAreReportedTheirCachesAreNot) {
  struct Case {
    const char* which;
    const char* leaker;  // the probe's function every reported leak passes through; none: no leak
    const char* named;   // a frame the report must show as well
  };
  const Case cases[] = {
      {"pattern", "leakAPattern", "FcPatternCreate"},
      {"font-list", "leakAFontList", "FcFontList"},
      // Under cairo_surface_finish, inside the call whose own allocations are left out.
      {"write-callback", "leakTheBytes", "cairo_surface_finish"},
      // fontconfig's and Pango's caches, and cairo's font subsets of the PDF and EPS files.
      {"caches", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    testing::TempFolder folder;
    const ProbeRun run = runProbe(c.which, folder.path().string());
    SCOPED_TRACE(run.report);
    if (!c.leaker) {
      EXPECT_EQ(run.status, 0);
      EXPECT_THAT(leaksIn(run.report), ::testing::IsEmpty());
      continue;
    }
    EXPECT_NE(run.status, 0);
    EXPECT_THAT(run.report, HasSubstr("ERROR: LeakSanitizer: detected memory leaks"));
    EXPECT_THAT(run.report, HasSubstr(c.named));
    const std::vector<std::string> leaks = leaksIn(run.report);
    EXPECT_FALSE(leaks.empty());
    for (const std::string& leak : leaks) EXPECT_THAT(leak, HasSubstr(c.leaker));
  }
}

}  // namespace
}  // namespace veltora::sanitizer_test
