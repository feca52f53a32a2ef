// The scoring window's model answers: the input is one answer text, read for a report of three
// items (two with a standard, one without).
#include <string>

#include "core/platform/error.h"
#include "fuzz/fuzz_support.h"
#include "quality/scoring/scoring.h"

// Uses one fixed report and its standards for each input, so only the answer text varies between
// runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  namespace scoring = veltora::quality::scoring;
  // Built once, on the first call, and const from then on, so no input can change what the next
  // one is read against.
  static const auto [report, standards] = [] {
    scoring::Report r;
    scoring::Standards s;
    s["s1"] = scoring::Standard{table::Cell::integer(5), "描述完整得 5 分", table::Cell::integer(1),
                                table::Cell::text("事件描述"), table::Cell::text("")};
    s["s2"] = scoring::Standard{table::Cell::number(2.5), "填写即得分", table::Cell::integer(2),
                                table::Cell::text("报告人"), table::Cell()};
    // The seeds for this target in fuzz/seeds.cpp name these three item ids; a change here leaves
    // them without matching items.
    r.items.push_back(scoring::ScoreItem{"0a1b2c3d", table::Cell::integer(1), table::Cell::text("事件描述"),
                                         table::Cell(), {{"描述", table::Cell::text("导管断裂")}}, "s1"});
    r.items.push_back(scoring::ScoreItem{"deadbeef", table::Cell::integer(2), table::Cell::text("报告人"),
                                         table::Cell::text("医生"), {}, "s2"});
    r.items.push_back(scoring::ScoreItem{"00000000", table::Cell::integer(3), table::Cell::text("其他"),
                                         table::Cell(), {}, std::nullopt});
    return std::pair{r, s};
  }();
  // An Error is a proper refusal of the answer; an exception of another kind is not caught and
  // ends the run.
  try {
    const scoring::ScoreDetails details = scoring::parseScoringResponse(
        std::string(bytes(data, size)), table::Cell::text("R-1"), report, standards, [](const std::string&) {});
    // Turning each score into text exercises the accepted values too.
    for (const auto& [item, score] : details) (void)table::textForm(score.score);
  } catch (const Error&) {
  }
  return 0;
}
