// Speed of handing a window's table to its code runner. A generated prepared device table of
// 300,000 rows (dates, numbers, texts with missing values, report codes as text): BM_Runner starts
// a fresh runner, writes the typed column files and has the runner build `df`; BM_PandasReadCsv
// starts a fresh /usr/bin/python3 that reads the same table from its CSV file with pd.read_csv
// (the table's text columns, report codes among them, as text; its date columns parsed). Both include starting the interpreter and
// importing pandas. Each side's dtypes are checked equal before anything is timed; the counters give
// each side's peak resident memory (MiB).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/io/write.h"
#include "tests/support/export_generator.h"
#include "workbench/assist/code/py_runner.h"

namespace veltora::bench {
namespace {

namespace fs = std::filesystem;
using assist::code::PrivateFolder;
using assist::code::PyRunner;

constexpr std::size_t kRows = 300'000;
const fs::path kRunner = fs::path(VELTORA_PROGRAM_DIR) / "tarnix-pyrun";

struct Data {
  table::Table table;
  PrivateFolder folder{"veltora-pyrun-bench-"};
  fs::path csv;
  std::string dateColumns;  // Python list literals of column positions
  std::string textColumns;
};

Data& data() {
  static Data* d = [] {
    auto* made = new Data;
    made->table = testing::generatePrepared(testing::ExportKind::Device, kRows);
    made->csv = made->folder / "data.csv";
    io::writeCsv(made->csv, made->table);
    made->dateColumns = made->textColumns = "[";
    for (std::size_t c = 0; c < made->table.columnCount(); ++c) {
      const table::ColumnType type = made->table.column(c).type();
      if (type == table::ColumnType::DateTime) made->dateColumns += std::to_string(c) + ",";
      if (type == table::ColumnType::Text) made->textColumns += std::to_string(c) + ",";
    }
    made->dateColumns += "]";
    made->textColumns += "]";
    return made;
  }();
  return *d;
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The probe both sides write: the dtypes, then the peak memory in MiB.
const char* kProbe =
    "import resource\n"
    "open(OUT, 'w').write(' '.join(str(t) for t in df.dtypes) + '\\n' + "
    "str(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0))\n";

std::string withOut(const std::string& out) {
  std::string code = kProbe;
  code.replace(code.find("OUT"), 3, "r'" + out + "'");
  return code;
}

std::pair<std::string, double> probeOf(const fs::path& file) {
  const std::string text = readFile(file);
  const std::size_t newline = text.find('\n');
  return {text.substr(0, newline), std::atof(text.c_str() + newline + 1)};
}

std::pair<std::string, double> runRunner(Data& d) {
  PyRunner runner(d.table, d.folder.path(), std::nullopt, kRunner);
  runner.run(PyRunner::Kind::Analysis, withOut((d.folder / "runner.txt").string()));
  const auto reply = runner.waitForRun(600'000);
  if (!reply || !reply->ok) throw std::runtime_error("runner failed: " + (reply ? reply->message : "time-out"));
  return probeOf(d.folder / "runner.txt");
}

std::pair<std::string, double> runPandas(Data& d) {
  const fs::path script = d.folder / "pandas_read.py";
  // The columns the table holds as text (report codes among them) are read as text, as pandas
  // users do with dtype=str; pandas names a repeated header "name.1", so positions pick them.
  std::ofstream(script) << "import pandas as pd\n"
                        << "path = r'" << d.csv.string() << "'\n"
                        << "names = pd.read_csv(path, nrows=0).columns\n"
                        << "df = pd.read_csv(path, dtype={names[i]: str for i in " << d.textColumns
                        << "}, parse_dates=" << d.dateColumns << ")\n"
                        << withOut((d.folder / "pandas.txt").string());
  const std::string command = "/usr/bin/python3 " + script.string();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("pandas failed");
  return probeOf(d.folder / "pandas.txt");
}

void checkSameTypes() {
  static const bool checked = [] {
    Data& d = data();
    const auto runner = runRunner(d);
    const auto pandas = runPandas(d);
    if (runner.first != pandas.first) {
      std::fprintf(stderr, "dtypes differ:\nrunner: %s\npandas: %s\n", runner.first.c_str(), pandas.first.c_str());
      std::abort();
    }
    return true;
  }();
  (void)checked;
}

void BM_Runner(benchmark::State& state) {
  checkSameTypes();
  double peak = 0;
  for (auto _ : state) peak = runRunner(data()).second;
  state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_Runner)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PandasReadCsv(benchmark::State& state) {
  checkSameTypes();
  double peak = 0;
  for (auto _ : state) peak = runPandas(data()).second;
  state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_PandasReadCsv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace veltora::bench
