// brenvo's descriptor record and the module's second public operation; neither is called by the
// programs.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace veltora::basicstats {

// The record's entries in order: 软件名称, 版本号, 功能介绍, PID, 分组, 依赖. Each call builds a new
// record.
using Descriptor = std::vector<std::pair<std::string, std::string>>;
Descriptor LumoInf();

// Writes one empty line to `console`.
void A0000_Main(std::ostream& console);

// The lines "问题和建议" shows: an empty line, a title and four lines on reporting a problem, the
// five indented by two blanks.
std::vector<std::string> feedbackLines();

}  // namespace veltora::basicstats
