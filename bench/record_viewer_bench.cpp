// The record text viewer showing the dictionary text of a generated device export, as "文件转字典"
// opens it: one line of megabytes. Per run, from the menu entry's call:
//   - the manual time: the dictionary text made (text_ms) and the viewer opened on it until its window
//     is shown (viewable) and its idle redraw done (show_ms);
//   - end_ms: Ctrl+End on the text, until the view has moved to the end and redrawn;
//   - busy_cpu_s / busy_wall_s: the processor and wall time the program goes on spending after that,
//     with the event loop running, until Tk has laid out every line it holds (capped at kBusyCap;
//     still_busy is 1 when the cap ended it), and max_gap_ms, the longest the event loop was held
//     meanwhile (how late a click would be answered);
//   - idle_cpu_ms: processor time in the 2 s after that;
//   - drag_end_ms: the scroll bar dragged from the top to the bottom (its command `moveto 1`), until
//     the view is there and redrawn.
// Side by side in one run (view): the viewer as it is (2, "windowed": soft line breaks, the widget
// holding only the lines around the view), the whole text in soft-broken lines in the widget (1,
// "soft", as the viewer did before) and the text inserted as the one line it is (0, "whole", before
// that), the latter on smaller exports only, since on 100,000 rows it takes minutes. Needs a
// display; run it under an Xvfb of its own:
//
//   Xvfb :148 -screen 0 1920x1080x24 -nolisten tcp &   DISPLAY=:148 build/bench/record_viewer_bench
//
// Without a display the benchmark is skipped.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/checks.h"
#include "core/text/pyformat.h"
#include "core/text/pyliteral.h"
#include "core/ui/interp.h"
#include "core/ui/style.h"
#include "core/ui/widgets.h"
#include "tests/support/export_generator.h"
#include "workbench/frame/menu_commands.h"
#include "workbench/frame/record_viewer.h"

namespace veltora::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kBusyCap = 60.0;  // seconds

double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

const table::Table& deviceExport(std::size_t rows) {
  static std::map<std::size_t, table::Table> made;
  auto found = made.find(rows);
  if (found == made.end()) found = made.emplace(rows, testing::generateExport(testing::ExportKind::Device, rows, 20261218)).first;
  return found->second;
}

ui::Interp* windowInterp() {
  static std::unique_ptr<ui::Interp> interp = []() -> std::unique_ptr<ui::Interp> {
    try {
      auto made = std::make_unique<ui::Interp>();
      ui::Toplevel(ui::mainWindow(*made)).withdraw();
      return made;
    } catch (const ui::TclError&) {
      return nullptr;
    }
  }();
  return interp.get();
}

// The viewer's window and its word-wrapping text area, as the record viewer makes them.
std::pair<ui::Toplevel, ui::ScrolledText> viewerWindow(ui::Interp& interp, const std::string& font) {
  ui::Toplevel window = ui::Toplevel::create(ui::mainWindow(interp));
  ui::SETTING_style_UI(window, font);
  window.title("查看内容");
  window.center(800, 600);
  ui::ScrolledText area = ui::ScrolledText::create(
      window, {{"-width", 80}, {"-height", 40}, {"-background", "#FFFFFF"}, {"-wrap", "word"}});
  area.frame.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 10}});
  return {window, area};
}

// The viewer as it was: the text inserted as it is, one line, into the word-wrapping text area.
ui::Toplevel wholeLineViewer(ui::Interp& interp, const std::string& font, const std::string& text) {
  auto [window, area] = viewerWindow(interp, font);
  ui::appendText(area.text, text);
  area.text.configure({{"-state", "disabled"}});
  return window;
}

// The viewer before the text was held in part: the whole text in soft-broken lines in the widget.
ui::Toplevel softLineViewer(ui::Interp& interp, const std::string& font, const std::string& text) {
  auto [window, area] = viewerWindow(interp, font);
  std::vector<ui::Obj> words{ui::Obj("insert"), ui::Obj("end-1c")};
  std::size_t start = 0;
  for (const std::size_t cut : ui::softBreaks(text)) {
    words.emplace_back(std::string_view(text).substr(start, cut - start));
    words.emplace_back("");
    words.emplace_back("\n");
    words.emplace_back("softbreak");
    start = cut;
  }
  words.emplace_back(std::string_view(text).substr(start));
  area.text.call(words);
  area.text.configure({{"-state", "disabled"}});
  return window;
}

// Runs the event loop for about `ms` milliseconds; returns how long it took.
double loopFor(ui::Interp& interp, int ms) {
  const auto start = Clock::now();
  interp.call({"after", ms, "set ::veltora_bench_tick 1"});
  interp.call({"vwait", "::veltora_bench_tick"});
  return seconds(start, Clock::now());
}

void BM_RecordViewer(benchmark::State& state) {
  ui::Interp* interp = windowInterp();
  if (!interp) {
    state.SkipWithError("no display");
    return;
  }
  const long view = state.range(0);  // 2 windowed, 1 soft, 0 whole
  const auto rows = static_cast<std::size_t>(state.range(1));
  const table::Table& data = deviceExport(rows);
  std::size_t textBytes = 0;
  const std::string font = ui::ORI_get_font();
  std::ostringstream console;
  for (auto _ : state) {
    // As the menu entry does: the dictionary text of the table, then the viewer.
    const auto start = Clock::now();
    const table::Cell text = table::Cell::text(workbench::dictionaryText(data));
    textBytes = text.asText().size();
    const auto made = Clock::now();
    ui::Toplevel window = view == 2   ? workbench::PROGRAM_display_content_in_textbox(*interp, font, text, console)
                          : view == 1 ? softLineViewer(*interp, font, text.asText())
                                      : wholeLineViewer(*interp, font, text.asText());
    while (interp->call({"winfo", "viewable", window.path()}).str() != "1") loopFor(*interp, 1);
    interp->updateIdleTasks();
    const auto shown = Clock::now();
    state.SetIterationTime(seconds(start, shown));
    state.counters["text_ms"] = seconds(start, made) * 1000;
    state.counters["show_ms"] = seconds(made, shown) * 1000;

    const ui::Widget area = window.children().at(0).children().at(0);
    interp->call({"focus", "-force", area.path()});
    area.generate("<Control-End>");
    interp->updateIdleTasks();
    const auto atEnd = Clock::now();
    check(!area.call({"bbox", "end-2c"}).elements().empty(), "the end is shown");
    state.counters["end_ms"] = seconds(shown, atEnd) * 1000;

    const double cpuStart = cpuSeconds();
    const auto busyStart = Clock::now();
    double maxGap = 0;
    while (area.call({"pendingsync"}).toInt() != 0 && seconds(busyStart, Clock::now()) < kBusyCap)
      maxGap = std::max(maxGap, loopFor(*interp, 5) - 0.005);
    state.counters["busy_cpu_s"] = cpuSeconds() - cpuStart;
    state.counters["busy_wall_s"] = seconds(busyStart, Clock::now());
    state.counters["still_busy"] = area.call({"pendingsync"}).toInt() != 0 ? 1 : 0;
    state.counters["max_gap_ms"] = maxGap * 1000;
    const double idleStart = cpuSeconds();
    loopFor(*interp, 2000);
    state.counters["idle_cpu_ms"] = (cpuSeconds() - idleStart) * 1000;

    const ui::Widget scrollbar = window.children().at(0).children().at(1);
    const auto drag = [&](double fraction) {  // the scroll bar's command, a word list, with `moveto`
      std::vector<ui::Obj> words = scrollbar.cget("-command").elements();
      words.emplace_back("moveto");
      words.emplace_back(fraction);
      interp->call(words);
    };
    drag(0.0);
    interp->updateIdleTasks();
    const auto dragStart = Clock::now();
    drag(1.0);
    interp->updateIdleTasks();
    state.counters["drag_end_ms"] = seconds(dragStart, Clock::now()) * 1000;
    check(view == 0 || !area.call({"bbox", "end-2c"}).elements().empty(), "the end is shown after the drag");

    check(view == 0 || ui::readOnlyText(area) == text.asText(), "the text shown unchanged");
    window.destroy();
    interp->processPendingEvents();
  }
  state.counters["text_MB"] = static_cast<double>(textBytes) / 1e6;
  state.counters["rows"] = static_cast<double>(rows);
  recordPeak(state);
}
// The dictionary text alone, without a display: as the menu entry makes it, and as it was made
// before, one cell at a time in one thread ("percell", kept here for the comparison).
std::string perCellDictionaryText(const table::Table& data) {
  std::string out = "{";
  for (std::size_t p = 0; p < data.columnCount(); ++p) {
    if (p) out += ", ";
    out += text::pyStrRepr(data.name(p)) + ": [";
    const table::Column& column = data.column(p);
    for (std::size_t row = 0; row < column.size(); ++row) {
      if (row) out += ", ";
      const table::Cell cell = column.at(row);
      switch (cell.kind()) {
        case table::Cell::Kind::Missing: out += column.type() == table::ColumnType::DateTime ? "NaT" : "nan"; break;
        case table::Cell::Kind::Text: out += text::pyStrRepr(cell.asText()); break;
        case table::Cell::Kind::Float: out += text::floatRepr(cell.asFloat()); break;
        case table::Cell::Kind::DateTime: out += "Timestamp('" + table::dateTimeText(cell.asDateTime()) + "')"; break;
        default: out += table::textForm(cell);
      }
    }
    out += "]";
  }
  return out + "}";
}

void BM_DictionaryText(benchmark::State& state) {
  const bool current = state.range(0) == 1;
  const table::Table& data = deviceExport(static_cast<std::size_t>(state.range(1)));
  check(workbench::dictionaryText(data) == perCellDictionaryText(data), "the same text both ways");
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = current ? workbench::dictionaryText(data) : perCellDictionaryText(data);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
  recordPeak(state);
}
BENCHMARK(BM_DictionaryText)
    ->ArgNames({"current", "rows"})
    ->Args({1, 100'000})
    ->Args({0, 100'000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// {view: windowed (2), soft (1) or whole (0); rows}
BENCHMARK(BM_RecordViewer)
    ->ArgNames({"view", "rows"})
    ->Args({2, 100'000})
    ->Args({1, 100'000})
    ->Args({2, 5'000})
    ->Args({1, 5'000})
    ->Args({0, 5'000})
    ->Args({2, 2'000})
    ->Args({1, 2'000})
    ->Args({0, 2'000})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
}  // namespace veltora::bench
