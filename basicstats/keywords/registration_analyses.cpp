/*
 * Wires the three keyword engines into the callbacks of one CategoryStatistics. Nothing is
 * computed here: each callback keeps its own copy of `context` and calls it on every run, so a run
 * works with whatever that function returns at that moment.
 */
#include "basicstats/keywords/registration_analyses.h"

#include "basicstats/keywords/keyword_risk.h"
#include "basicstats/keywords/keyword_ror.h"
#include "basicstats/keywords/psur.h"

namespace veltora::basicstats {

using table::Table;

CategoryStatistics keywordCategoryStatistics(std::function<KeywordContext()> context, std::function<void()> noRule) {
  CategoryStatistics statistics;
  statistics.psur = [context, noRule](const Table& reports, const std::string& dataMode, const std::string& scope,
                                      const std::string& category) -> std::optional<Table> {
    PsurResult result = df_psur(reports, dataMode, PsurRequest{scope, category}, context());
    if (result.noRule()) {
      // An empty `noRule` is allowed; the nullopt below is then the only sign that no rule was
      // selected.
      if (noRule) noRule();
      return std::nullopt;
    }
    // A member of a local is not moved implicitly on return, so without the move the table would
    // be copied.
    return std::move(result.table);
  };
  statistics.ror = [context](const Table& reports, const std::vector<std::string>& groups, const std::string& scope,
                             const std::string& registration) {
    return df_ror(reports, RorRequest{groups, scope, table::Cell::text(registration)}, context());
  };
  statistics.trend = [context](const Table& reports, const std::string& timeColumn, const std::string& scope) {
    return df_find_all_keword_risk(reports, timeColumn, scope, context());
  };
  return statistics;
}

}  // namespace veltora::basicstats
