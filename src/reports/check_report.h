#pragma once

#include <filesystem>
#include <string>

#include "checking/full_check.h"
#include "reports/report_file.h"

namespace reports {

inline constexpr char8_t kCheckReportName[] = u8"可疑标注.txt";

// The five check selections var1..var5 ("标注格式", "公司名称", "标注实体", "股票代码",
// "未知错误").
struct CheckSelections {
    bool format = true, company = true, entity = true, stock = true, unknown = true;
};

// The check report's bytes: dataInform, then each selected error list, as numbered lists.
std::string render_check_report(const checking::CheckResult& result,
                                const CheckSelections& selections);

// Writes dir/可疑标注.txt and opens it; refuses a name that leads to the workbook.
WriteOutcome printButtonData1(const checking::CheckResult& result,
                              const CheckSelections& selections, const std::filesystem::path& dir,
                              const std::filesystem::path& workbook, const Opener& opener);

}  // namespace reports
