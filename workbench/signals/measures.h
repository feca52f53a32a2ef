// The disproportionality measures of 2x2 count tables (ROR, PRR, MHRA, BCPNN, MGPS) and the graded
// BCPNN signal.
//
// A 2x2 count table has one row per object–event pair and the count columns `a` (reports with the
// object and the event), `b` (the object without the event), `c` (the event without the object)
// and `d` (neither); other columns are labels and are carried through. Counts are read as double
// precision and never corrected: zero counts give IEEE infinities and NaN, which stay in the
// results, and a comparison with NaN is false, so such a row carries no signal.
//
// Pure functions: the given table is never changed. Safe on any thread with tables no other thread
// writes. Failures throw veltora::Error.
#pragma once

#include <string_view>

#include "core/table/table.h"

namespace veltora::workbench {

// The message of the error for a table without the four count columns.
inline constexpr std::string_view kCountColumnsMessage = "输入必须是一个包含a, b, c, d四列的DataFrame";

// The measures table: a copy of `df` with 28 columns appended (a column of the same name is
// replaced in its place), ROR, ROR_se, ROR_CI_95_low, ROR_CI_95_high, ROR_signal, PRR, PRR_se,
// PRR_CI_95_low, PRR_CI_95_high, PRR_signal, MHRA_PRR, MHRA_chisq, MHRA_signal, BCPNN_EIC,
// BCPNN_VIC, BCPNN_IC, BCPNN_IC_CI_95_low, BCPNN_IC_CI_95_high, BCPNN_signal, MGPS_E,
// MGPS_alpha_post, MGPS_beta_post, MGPS_EBGM, MGPS_log_mean, MGPS_log_var, MGPS_EB05, MGPS_EB95,
// MGPS_signal. Signals are decided on unrounded values; then every decimal column (the input's
// included) is rounded to two places, halves to even. A column `N` of the input is dropped.
// The MGPS gamma prior is fitted to the whole table by the method of moments (rows with an expected
// count above 0); without a usable fit it is shape 1, rate 1.
// Throws Error(kCountColumnsMessage) when a count column is missing, and Error for a count column
// that holds something other than numbers.
table::Table TOOLS_ROR_STAT_0(const table::Table& df);

// The graded BCPNN signal: a copy of `df` with IC, IC_var, IC_CI_95_low, IC_CI_95_high (95%,
// factor 1.96; −∞ for a = 0) and BCPNN_signal_level ("弱信号", "中信号", "强信号", or the text
// "0"), unrounded; prior counts 1 for a, 2 for a + b, 1 for a + c, 2 for N. A column `N` of the
// input is dropped. Throws Error for a missing or non-numeric count column.
table::Table TOOLS_bcpnn_gamma(const table::Table& df);

}  // namespace veltora::workbench
