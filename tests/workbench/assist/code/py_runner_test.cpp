/*
 * Drives a PyRunner through whole runs: each test builds a small typed table, gives the runner a
 * private folder, sends Python code and judges the reply. Most checks are Python asserts inside
 * the sent code, so a broken expectation comes back as a reply that is not ok, with its message
 * and traceback. State lives in two places, the runner's df, which outlasts a run, and the folder,
 * where the code leaves files for the test to read. One test replaces the usual program with a
 * shell script that speaks the same line protocol.
 */
#include "workbench/assist/code/py_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/table/column.h"

namespace veltora::assist::code {
namespace py_runner_test {

using ::testing::HasSubstr;
using ::testing::Not;

const std::filesystem::path kRunner = std::filesystem::path(VELTORA_PROGRAM_DIR) / "tarnix-pyrun";

// A file that cannot be opened gives an empty string, which the JSON parser then refuses with an
// exception, so a probe that was never written fails the test.
std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Three rows with one column for each kind of cell, and gaps in the text, float and datetime
// columns. Two columns share the name "n", so df["n"] in Python would give both; code that needs
// one of them has to pick it by position.
table::Table typedTable() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  table::Table t(3);
  t.append("报告编码", table::Column::fromCells({table::Cell::text("0001"), table::Cell::text("0002"), table::Cell::missing()}));
  t.append("n", table::Column::int64s({1, -2, 3}));
  t.append("x", table::Column::float64s({1.5, nan, 2.0}));
  t.append("ok", table::Column::bools({1, 0, 1}));
  // Datetimes are nanoseconds since 1970: 86,400,000,000,000 ns are 86,400 s, one day, so the
  // first cell is 1970-01-02 and the last, 0, is 1970-01-01.
  t.append("d", table::Column::datetimes({86'400'000'000'000, table::Column::kNaT, 0}));
  t.append("mixed", table::Column::objects({table::Cell::integer(1), table::Cell::text("a"), table::Cell::none()}));
  t.append("n", table::Column::int64s({7, 8, 9}));  // a second column of the same name
  return t;
}

// Waits up to 60 seconds. With no reply it records a failure and returns a default reply, because
// an ASSERT cannot be used in a function that returns a value; the caller goes on and must check
// the reply itself.
RunReply mustRun(PyRunner& runner, PyRunner::Kind kind, const std::string& code) {
  runner.run(kind, code);
  const std::optional<RunReply> reply = runner.waitForRun(60'000);
  EXPECT_TRUE(reply) << code;
  return reply.value_or(RunReply{});
}

TEST(PyRunner, BuildsDfInItsOwnTypesAndKeepsItBetweenFreshNamespaces) {
  PrivateFolder folder("veltora-pyrun-test-");
  struct stat info {};
  ASSERT_EQ(::stat(folder.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  PyRunner runner(typedTable(), folder.path(), std::nullopt, kRunner);
  // The probe turns NaN and NaT into None, so that the gaps arrive as JSON null and can be
  // compared. It takes column 1 by position because "n" is there twice, and sets kept for the next
  // run to look for.
  RunReply reply = mustRun(runner, PyRunner::Kind::Analysis, R"(
import json
out = {"dtypes": [str(t) for t in df.dtypes], "names": list(df.columns),
       "codes": [None if pd.isna(v) else v for v in df["报告编码"]],
       "x": [None if np.isnan(v) else v for v in df["x"]],
       "d": [None if pd.isna(v) else str(v) for v in df["d"]],
       "mixed": [repr(v) for v in df["mixed"]], "ok": [bool(v) for v in df["ok"]]}
json.dump(out, open("probe.json", "w", encoding="utf-8"), ensure_ascii=False)
df["新列"] = df.iloc[:, 1] * 2
kept = 5
)");
  ASSERT_TRUE(reply.ok) << reply.message << reply.traceback;
  // The code opened probe.json by its bare name, so finding it here also shows that runs work
  // inside the private folder.
  const nlohmann::json probe = nlohmann::json::parse(readAll(folder / "probe.json"));
  EXPECT_EQ(probe["dtypes"], nlohmann::json({"object", "int64", "float64", "bool", "datetime64[ns]", "object", "int64"}));
  EXPECT_EQ(probe["names"], nlohmann::json({"报告编码", "n", "x", "ok", "d", "mixed", "n"}));
  EXPECT_EQ(probe["codes"], nlohmann::json({"0001", "0002", nullptr}));
  EXPECT_EQ(probe["x"], nlohmann::json({1.5, nullptr, 2.0}));
  EXPECT_EQ(probe["d"], nlohmann::json({"1970-01-02 00:00:00", nullptr, "1970-01-01 00:00:00"}));
  EXPECT_EQ(probe["mixed"], nlohmann::json({"1", "'a'", "None"}));
  EXPECT_EQ(probe["ok"], nlohmann::json({true, false, true}));

  // The in-place change stays; the names of the earlier run do not.
  reply = mustRun(runner, PyRunner::Kind::Analysis, "assert list(df['新列']) == [2, -4, 6]\nassert 'kept' not in globals()");
  // The expected [2, -4, 6] is the first "n" column, 1, -2, 3, doubled by the run before.
  EXPECT_TRUE(reply.ok) << reply.message << reply.traceback;

  // A failure: the message without the kind's name, the traceback of the code only.
  reply = mustRun(runner, PyRunner::Kind::Analysis, "y = 1\nprint(kept)");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.message, "name 'kept' is not defined");
  EXPECT_THAT(reply.traceback, HasSubstr("File \"<生成的代码>\", line 2"));
  EXPECT_THAT(reply.traceback, HasSubstr("NameError"));
  EXPECT_THAT(reply.traceback, Not(HasSubstr("_handle")));
  // Code that does not even compile still has to give a reply with a traceback, not end the
  // runner.
  reply = mustRun(runner, PyRunner::Kind::Analysis, "def f(:\n  pass");
  EXPECT_FALSE(reply.ok);
  EXPECT_THAT(reply.traceback, HasSubstr("SyntaxError"));
}

TEST(PyRunner, AnEndlessLoopIsStoppedAndTheNextRunStartsAfresh) {
  PrivateFolder folder("veltora-pyrun-test-");
  PyRunner runner(typedTable(), folder.path(), std::nullopt, kRunner);
  ASSERT_TRUE(mustRun(runner, PyRunner::Kind::Analysis, "df['新'] = 1").ok);
  runner.run(PyRunner::Kind::Analysis, "while True:\n    pass");
  // The wait giving up after 500 ms does not end the run: the runner stays busy until stop().
  EXPECT_FALSE(runner.waitForRun(500));
  EXPECT_TRUE(runner.busy());
  runner.stop();
  EXPECT_FALSE(runner.busy());
  EXPECT_FALSE(runner.started());
  // The column added before the stop is gone, since the new process builds df from the table
  // again.
  const RunReply reply = mustRun(runner, PyRunner::Kind::Analysis, "assert '新' not in df.columns and len(df) == 3");
  EXPECT_TRUE(reply.ok) << reply.message;
}

TEST(PyRunner, CodeThatEndsTheRunnerLeavesTheCallerRunning) {
  PrivateFolder folder("veltora-pyrun-test-");
  PyRunner runner(typedTable(), folder.path(), std::nullopt, kRunner);
  // Neither snippet raises a Python exception that could be caught: os._exit leaves at once, and
  // reading address 0 crashes the interpreter.
  for (const char* code : {"import os\nos._exit(3)", "import ctypes\nctypes.string_at(0)"}) {
    const RunReply ended = mustRun(runner, PyRunner::Kind::Analysis, code);
    EXPECT_FALSE(ended.ok) << code;
    EXPECT_TRUE(ended.runnerEnded) << code;
    EXPECT_FALSE(runner.busy());
    EXPECT_TRUE(mustRun(runner, PyRunner::Kind::Analysis, "assert len(df) == 3").ok) << code;
  }
}

// A runner whose reply to a run is nested 100,000 levels deep: the reply is refused as it is read
// and the run fails with the reason.
TEST(PyRunner, ARunnerReplyNestedTooDeepFailsTheRun) {
  PrivateFolder folder("veltora-pyrun-test-");
  const std::filesystem::path program = folder.path() / "deep-runner";
  {
    // The inner block closes the file before it is run; Linux refuses to execute a file that is
    // still open for writing.
    std::ofstream out(program, std::ios::binary);
    // Commands arrive on descriptor 3, replies leave on descriptor 4.
    out << "#!/bin/sh\nread -r load <&3\necho '{\"op\": \"load\", \"ok\": true}' >&4\nread -r run <&3\n"
           "awk 'BEGIN { for (i = 0; i < 100000; i++) printf \"[\"; for (i = 0; i < 100000; i++) printf \"]\"; "
           "print \"\" }' >&4\nread -r rest <&3\n";
  }
  // A file made by ofstream has no execute permission, so it is added here.
  ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
  PyRunner runner(typedTable(), folder.path(), std::nullopt, program);
  const RunReply reply = mustRun(runner, PyRunner::Kind::Analysis, "1");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.message, "运行器的回复的嵌套超过 100 层");
}

TEST(PyRunner, ChartsGetTheSettingsAndAFreshFigure) {
  PrivateFolder folder("veltora-pyrun-test-");
  // Agg draws into memory and needs no display, so the test also runs on a machine without a
  // screen.
  PyRunner runner(typedTable(), folder.path(), PyRunner::ChartSettings{"Agg", {"Noto Sans CJK SC"}}, kRunner);
  // The run leaves two figures open, the given fig and the one from plt.figure(), which gives the
  // next run something to close.
  const RunReply reply = mustRun(runner, PyRunner::Kind::Chart, R"(
fonts = plt.rcParams["font.sans-serif"]
assert fonts[0] == "Noto Sans CJK SC", fonts
assert "Noto Sans CJK JP" in fonts, fonts
assert plt.rcParams["axes.unicode_minus"] is False
assert list(fig.get_size_inches()) == [10, 6]
plt.figure()
plt.title("中文标题")
plt.savefig("chart.png")
)");
  ASSERT_TRUE(reply.ok) << reply.message << reply.traceback;
  EXPECT_TRUE(std::filesystem::exists(folder / "chart.png"));
  // The next run closes the earlier figures first.
  EXPECT_TRUE(mustRun(runner, PyRunner::Kind::Chart, "assert plt.get_fignums() == [fig.number]").ok);
}

}  // namespace py_runner_test
}  // namespace veltora::assist::code
