#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "checking/full_check.h"
#include "reports/report_file.h"

namespace reports {

inline constexpr char8_t kCheckReportName[] = u8"可疑标注.txt";

// What the check report and the statistics report say of a workbook that could not be read:
// "打开失败，请检查data_check.xls是否存在" for the default workbook, and the workbook's own file
// name (as shown_name writes it) in place of data_check.xls for any other.
std::string open_failure_line(const std::filesystem::path& workbook);

// Which lists the check report holds, indexed by ListKind: the window's selections var1..var5,
// the command line's --lists. Every list unless told otherwise.
struct CheckSelections {
    std::array<bool, checking::kListKinds> on{true, true, true, true, true};

    bool operator[](checking::ListKind kind) const { return on[checking::index(kind)]; }
    bool& operator[](checking::ListKind kind) { return on[checking::index(kind)]; }
};

// The two workbook information lines: every sheet's name, then the one read.
std::vector<std::string> information_lines(const checking::SheetNames& sheets);

// The check report: the information lines, then each selected list, as numbered lists; for a
// workbook that could not be read, the open-failure line alone.
void render_check_report(ReportOutput& out, const checking::CheckResult& result,
                         const CheckSelections& selections);
// The same as one string.
std::string render_check_report(const checking::CheckResult& result,
                                const CheckSelections& selections);

// Writes dir/可疑标注.txt as it is made and opens it; refuses a name that leads to the workbook.
// When memory runs out while it is made, the report of a workbook too large is written instead.
WriteOutcome write_check_report(const checking::CheckResult& result,
                                const CheckSelections& selections, const std::filesystem::path& dir,
                                const std::filesystem::path& workbook, const Opener& opener);

}  // namespace reports
