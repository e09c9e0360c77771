#pragma once

#include <filesystem>
#include <string>

#include "checking/full_check.h"
#include "reports/report_file.h"

namespace reports {

inline constexpr char8_t kStatisticsReportName[] = u8"数据现况.txt";

// The statistics report: the heading line, the groups with one count row per title, then the
// rows of the further titles.
void render_statistics_report(ReportOutput& out, const checking::CheckResult& result);
// The same as one string.
std::string render_statistics_report(const checking::CheckResult& result);

// Writes dir/数据现况.txt as it is made and opens it; refuses a name that leads to the workbook.
// When memory runs out while it is made, the report of a workbook too large is written instead.
WriteOutcome write_statistics_report(const checking::CheckResult& result,
                                     const std::filesystem::path& dir,
                                     const std::filesystem::path& workbook, const Opener& opener);

}  // namespace reports
