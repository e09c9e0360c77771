#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "checking/findings.h"
#include "checking/full_check.h"
#include "reports/check_report.h"
#include "reports/report_file.h"

// A copy of the checked sheet for the spreadsheet program: each listed row's faulty cell filled
// with its kind's colour and a note saying what is wrong, a first column to filter by, and the
// statistics table on a second sheet. The user's own workbook is only read.
namespace reports {

inline constexpr char8_t kMarkedCopyName[] = u8"可疑标注.xlsx";

// The first column's heading, and the sheet that holds the statistics table.
inline constexpr std::string_view kResultColumnHeading = "检查结果";
inline constexpr std::string_view kStatisticsSheetName = "统计";

// The note on a faulty cell: the list it stands in and what is wrong, in words.
std::string fault_note(const checking::Finding& finding);

// Writes dir/可疑标注.xlsx from the result and the rows of the sheet it checked, read again from
// the workbook; only the selected lists are marked. Written to a temporary file and renamed, then
// opened; a name that leads to the workbook is refused, and a workbook that cannot be read again
// is a failure that leaves an earlier copy as it was.
WriteOutcome write_marked_copy(const checking::CheckResult& result,
                               const CheckSelections& selections,
                               const std::filesystem::path& workbook,
                               const std::filesystem::path& dir, const Opener& opener);

}  // namespace reports
