// Period counts of a report table with rolling control limits: the trend table behind the trend
// chart and the trend tab.
//
// Periods run from anchor to anchor. The anchors are the last day of every month ("M", "ME") or
// of every calendar quarter ("Q", "QE": 31 March, 30 June, 30 September, 31 December), or every
// Sunday ("W", weeks), at 00:00; a period starts at its anchor, included, ends before the next one
// and is labelled by its anchor.
// So a row belongs to the period of the latest anchor at or before its date-time: by month, 15
// January 2024 counts under 2023-12-31 and 31 January 2024 14:00 under 2024-01-31. Every period
// from the one holding the earliest dated row to the one holding the latest is present, empty ones
// with 0.
// Rolling statistics use the window of `windows` periods ending at each period and exist only
// where the window is full.
//
// Pure functions on tables; nothing here knows Tk. Failures throw veltora::Error with the cause.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/table/table.h"

namespace veltora::workbench::trend {

// Which control limits: rolling quartiles with limits 1.5 IQR beyond them, or the rolling mean
// with limits at two and three standard deviations.
enum class Family { Iqr, Sd };

// What one trend run hands to its chart: the trend table and the date-sorted rows it counted.
struct TrendRun {
  Family family = Family::Iqr;
  table::Table result_df;
  table::Table original_df;  // the analysed rows sorted by date, dates converted, labels kept
  std::string original_date_column;
  std::string original_freq;
  int64_t windows = 0;
};

// The date column read as dates: date-times stay; missing, None and blank texts become no date;
// other texts are read by parseDateLenient. Anything else is an error naming the column and value.
table::Column toDates(const table::Column& column, const std::string& name);

// Runs the trend analysis on `df`, whose date column is replaced by its converted dates (the caller
// hands a copy when its own table must stay as it was). `method` is "count" (cells present),
// "nunique" (distinct values present) or "sum" (a numeric column's values); `freq` one of "M", "ME",
// "Q", "QE", "W" (typed into the dialog's editable list). Errors: a missing column, an unreadable date, a window below 1, another method or
// frequency, a sum over a column holding text.
TrendRun runTrend(Family family, table::Table& df, const std::string& date_column, const std::string& event_column,
                  int64_t windows, const std::string& method, const std::string& freq = "M");

// The table-mode entries: the trend table of each family.
table::Table TOOLS_trend_analysis_with_1_5IQR(table::Table& df, const std::string& date_column,
                                              const std::string& event_column, int64_t windows,
                                              const std::string& method, const std::string& freq = "M");
table::Table TOOLS_trend_analysis_with_3_sd(table::Table& df, const std::string& date_column,
                                            const std::string& event_column, int64_t windows,
                                            const std::string& method, const std::string& freq = "M");

// True for "Q" and "QE".
bool isQuarterly(const std::string& freq);
// The name of the count column of a frequency: "季度 Counts" for quarters, else "月度 Counts" (weeks too).
std::string countColumnName(const std::string& freq);

// The period of row `index` of the run's trend table: its anchor (the row's "Date") and the next
// anchor (excluded).
std::pair<table::DateTime, table::DateTime> periodWindow(const TrendRun& run, size_t index);
// The analysed rows of that period, in date order, with all their columns and row labels; an empty
// table (same columns) for a period without rows. An index outside the trend table is an Error.
table::Table periodRows(const TrendRun& run, size_t index);

// The quarter tick text of a date: "2024Q1" for a date in the first quarter of 2024. A quarterly
// period's label is its anchor, so the period labelled 31 December 2023 (from that day to 30 March
// 2024) reads 2023Q4.
std::string quarterText(table::DateTime value);

}  // namespace veltora::workbench::trend
