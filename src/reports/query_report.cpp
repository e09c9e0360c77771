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
    // errorList02: the IDs and the row numbers of the reported rows.
    std::vector<std::string_view> ids;
    std::vector<std::string> rows;
    ids.reserve(result.errorList01.size());
    rows.reserve(result.errorList01.size());
    for (const checking::Finding& f : result.errorList01) {
        ids.push_back(f.id);
        rows.push_back(std::to_string(f.row));
    }
    print_error_list(result.strinput, result.errorList01, report);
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
