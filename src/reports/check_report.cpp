#include "reports/check_report.h"

#include <utility>

#include "checking/text_rules.h"
#include "finding_lines.h"
#include "reports/shown_name.h"

namespace reports {

std::string open_failure_line(const std::filesystem::path& workbook) {
    return "打开失败，请检查" + shown_name(workbook.filename()) + "是否存在";
}

std::vector<std::string> information_lines(const checking::SheetNames& sheets) {
    return {"表格:\t" + checking::list_text(sheets.all), "目标表格:\t" + sheets.all[sheets.target]};
}

std::string render_check_report(const checking::CheckResult& result,
                                const CheckSelections& selections) {
    std::string report;
    if (!result.readable()) {
        const std::string failure[] = {open_failure_line(result.workbook)};
        print_error_list(failure, report);
        return report;
    }
    const std::vector<std::string> information = information_lines(result.sheets);
    // Reserved once: a report grown by doubling would fault in its pages two times over.
    std::size_t size = numbered_list_size(information);
    for (const checking::ListInfo& list : checking::list_table())
        if (selections[list.kind]) size += numbered_list_size(list.heading, result.list(list.kind));
    report.reserve(size);
    print_error_list(information, report);
    for (const checking::ListInfo& list : checking::list_table())
        if (selections[list.kind]) print_error_list(list.heading, result.list(list.kind), report);
    return report;
}

WriteOutcome write_check_report(const checking::CheckResult& result,
                                const CheckSelections& selections, const std::filesystem::path& dir,
                                const std::filesystem::path& workbook, const Opener& opener) {
    return write_report(dir / kCheckReportName, render_check_report(result, selections), workbook,
                        opener);
}

}  // namespace reports
