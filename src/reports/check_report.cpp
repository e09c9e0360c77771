/*
 * Renders the outcome of a workbook check as numbered lists, either into a string or into a report
 * file. Both routes end in the ReportOutput overload of render_check_report, so a change of layout
 * there reaches both.
 */
#include "reports/check_report.h"

#include <utility>

#include "checking/text_rules.h"
#include "finding_lines.h"
#include "reports/shown_name.h"
#include "too_large.h"

namespace reports {

std::string open_failure_line(const std::filesystem::path& workbook) {
    return "打开失败，请检查" + shown_name(workbook.filename()) + "是否存在";
}

// target must be a valid index into all; the renderer asks for these lines only once readable()
// has held.
std::vector<std::string> information_lines(const checking::SheetNames& sheets) {
    return {"表格:\t" + checking::list_text(sheets.all), "目标表格:\t" + sheets.all[sheets.target]};
}

void render_check_report(ReportOutput& out, const checking::CheckResult& result,
                         const CheckSelections& selections) {
    if (!result.readable()) {
        const std::string failure[] = {open_failure_line(result.workbook)};
        print_error_list(failure, out);
        return;
    }
    print_error_list(information_lines(result.sheets), out);
    // list_table() sets the order of the lists. A deselected kind loses its heading too, while a
    // selected kind without findings still prints one.
    for (const checking::ListInfo& list : checking::list_table())
        if (selections[list.kind]) print_error_list(list.heading, result.list(list.kind), out);
}

std::string render_check_report(const checking::CheckResult& result,
                                const CheckSelections& selections) {
    return collect([&](ReportOutput& out) { render_check_report(out, result, selections); });
}

WriteOutcome write_check_report(const checking::CheckResult& result,
                                const CheckSelections& selections, const std::filesystem::path& dir,
                                const std::filesystem::path& workbook, const Opener& opener) {
    // The callback renders the r it is handed, not the outer result, so write_or_too_large decides
    // what is rendered.
    return write_or_too_large(
        dir / kCheckReportName, result,
        [&](ReportOutput& out, const checking::CheckResult& r) {
            render_check_report(out, r, selections);
        },
        workbook, opener);
}

}  // namespace reports
