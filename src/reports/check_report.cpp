#include "reports/check_report.h"

#include <utility>

#include "checking/text_rules.h"
#include "finding_lines.h"

namespace reports {

std::vector<std::string> information_lines(const checking::SheetNames& sheets) {
    return {"表格:\t" + checking::list_text(sheets.all), "目标表格:\t" + sheets.all[sheets.target]};
}

std::string render_check_report(const checking::CheckResult& result,
                                const CheckSelections& selections) {
    std::string report;
    if (!result.readable()) {
        const std::string failure[] = {std::string(kOpenFailureLine)};
        print_error_list(failure, report);
        return report;
    }
    const struct {
        bool on;
        std::string_view heading;
        const std::vector<checking::Finding>& findings;
    } lists[] = {
        {selections.format, "标注格式错误:", result.errorList1},
        {selections.company, "公司名错误:", result.errorList2},
        {selections.entity, "标注内容错误:", result.errorList3},
        {selections.stock, "股票代码错误:", result.errorList4},
        {selections.unknown, "未知错误:", result.errorList5},
    };
    const std::vector<std::string> information = information_lines(result.dataInform);
    // Reserved once: a report grown by doubling would fault in its pages two times over.
    std::size_t size = numbered_list_size(information);
    for (const auto& list : lists)
        if (list.on) size += numbered_list_size(list.heading, list.findings);
    report.reserve(size);
    print_error_list(information, report);
    for (const auto& list : lists)
        if (list.on) print_error_list(list.heading, list.findings, report);
    return report;
}

WriteOutcome printButtonData1(const checking::CheckResult& result,
                              const CheckSelections& selections, const std::filesystem::path& dir,
                              const std::filesystem::path& workbook, const Opener& opener) {
    return write_report(dir / kCheckReportName, render_check_report(result, selections), workbook,
                        opener);
}

}  // namespace reports
