#include "reports/query_report.h"

#include <iostream>

#include "checking/text_rules.h"

namespace reports {

std::string render_query_report(const checking::QueryOutcome& outcome) {
    std::string report;
    if (const auto* failure = std::get_if<checking::QueryOpenFailure>(&outcome)) {
        const std::string list[] = {failure->message};
        print_error_list(list, report);
        return report;
    }
    const auto& result = std::get<checking::QueryResult>(outcome);
    print_error_list(result.errorList01, report);
    append_line(report, "数据库:  " + checking::list_text(result.ids));
    append_line(report, "表格:  " + checking::list_text(result.rows));
    return report;
}

WriteOutcome write_query_report(const checking::QueryOutcome& outcome,
                                const std::filesystem::path& dir,
                                const std::filesystem::path& workbook, const Opener& opener) {
    WriteOutcome written =
        write_report(dir / kQueryReportName, render_query_report(outcome), workbook, opener);
    if (written) std::cout << "error" << std::endl;
    return written;
}

WriteOutcome printQueryReport(std::array<int, 4> checkList, std::string_view strinput,
                              const std::filesystem::path& dir, const Opener& opener,
                              const std::filesystem::path& excelName) {
    // The query runs before the report file is touched.
    const checking::QueryOutcome outcome =
        checking::printButtonData3(checkList, strinput, excelName);
    return write_query_report(outcome, dir, excelName, opener);
}

}  // namespace reports
