// The holder-side drug export (sheet "报告信息" with "是否非预期") in the national drug layout.
#pragma once

#include "core/table/table.h"

namespace veltora::basicstats {

// A new table: copies of "报告表编码" (as "患者姓名"), "用法用量" (as "用量") and "报告单位评价"
// (as "评价状态"); the constants "用量单位" "", "单位名称", "报告地区名称", "用法-日" and "用法-次"
// "不适用", "持有人报告状态" "待评价"; "不良反应发生时间" cut to its first 10 characters (a date
// column becomes "YYYY-MM-DD" texts); "是否非预期", "不良反应-术语" and "持有人/生产厂家" renamed
// "报告类型-新的", "不良反应名称" and "上市许可持有人名称". Throws Error when a column read is missing.
table::Table TOOLS_pinzhong(const table::Table& datax);

}  // namespace veltora::basicstats
