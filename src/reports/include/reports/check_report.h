#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "checking/full_check.h"
#include "reports/report_file.h"

namespace reports {

inline constexpr char8_t kCheckReportName[] = u8"可疑标注.txt";

// What the check report and the statistics report say of a workbook that could not be read.
inline constexpr std::string_view kOpenFailureLine = "打开失败，请检查data_check.xls是否存在";

// The five check selections var1..var5 ("标注格式", "公司名称", "标注实体", "股票代码",
// "未知错误").
struct CheckSelections {
    bool format = true, company = true, entity = true, stock = true, unknown = true;
};

// The two workbook information lines: every sheet's name, then the one read.
std::vector<std::string> information_lines(const checking::SheetNames& sheets);

// The check report's bytes: the information lines, then each selected error list, as numbered
// lists; for a workbook that could not be read, the open-failure line alone.
std::string render_check_report(const checking::CheckResult& result,
                                const CheckSelections& selections);

// Writes dir/可疑标注.txt and opens it; refuses a name that leads to the workbook.
WriteOutcome printButtonData1(const checking::CheckResult& result,
                              const CheckSelections& selections, const std::filesystem::path& dir,
                              const std::filesystem::path& workbook, const Opener& opener);

}  // namespace reports
