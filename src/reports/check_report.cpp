#include "reports/check_report.h"

namespace reports {

std::string render_check_report(const checking::CheckResult& result,
                                const CheckSelections& selections) {
    std::string report;
    if (result.failed()) {
        print_error_list(*result.failure, report);
        return report;
    }
    const std::pair<bool, const std::vector<std::string>*> lists[] = {
        {selections.format, &result.errorList1},  {selections.company, &result.errorList2},
        {selections.entity, &result.errorList3},  {selections.stock, &result.errorList4},
        {selections.unknown, &result.errorList5},
    };
    // Reserved once: a report grown by doubling would fault in its pages two times over.
    std::size_t size = numbered_list_size(result.dataInform);
    for (const auto& [on, list] : lists)
        if (on) size += numbered_list_size(*list);
    report.reserve(size);
    print_error_list(result.dataInform, report);
    for (const auto& [on, list] : lists) {
        if (on) print_error_list(*list, report);
    }
    return report;
}

WriteOutcome printButtonData1(const checking::CheckResult& result,
                              const CheckSelections& selections, const std::filesystem::path& dir,
                              const std::filesystem::path& workbook, const Opener& opener) {
    return write_report(dir / kCheckReportName, render_check_report(result, selections), workbook,
                        opener);
}

}  // namespace reports
