#include "reports/query_report.h"

#include <string_view>
#include <vector>

#include "checking/text_rules.h"
#include "finding_lines.h"

namespace reports {

std::string render_query_report(const checking::QueryResult& result) {
    std::string report;
    if (!result.readable()) {
        const std::string failure[] = {std::string(kQueryOpenFailureLine)};
        print_error_list(failure, report);
        return report;
    }
    // The IDs and the row numbers of the reported rows.
    std::vector<std::string_view> ids;
    std::vector<std::string> rows;
    ids.reserve(result.findings.size());
    rows.reserve(result.findings.size());
    for (const checking::Finding& f : result.findings) {
        ids.push_back(f.id);
        rows.push_back(std::to_string(f.row));
    }
    print_error_list(result.title, result.findings, report);
    append_line(report, "数据库:  " + checking::list_text(ids));
    append_line(report, "表格:  " + checking::list_text(rows));
    return report;
}

WriteOutcome write_query_report(const checking::QueryResult& result,
                                const std::filesystem::path& dir,
                                const std::filesystem::path& workbook, const Opener& opener) {
    return write_report(dir / kQueryReportName, render_query_report(result), workbook, opener);
}

}  // namespace reports
