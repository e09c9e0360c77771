#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "checking/query.h"
#include "reports/report_file.h"

namespace reports {

inline constexpr char8_t kQueryReportName[] = u8"查询结果.txt";

// The query report's bytes: errorList01 as a numbered list, then the "数据库: " and "表格: "
// lines; for a workbook that could not be opened, the list holding only "打开失败".
std::string render_query_report(const checking::QueryOutcome& outcome);

// Writes an outcome already computed to dir/查询结果.txt and opens it; prints "error" on
// standard output when the file cannot be created, a name that leads to the workbook included.
WriteOutcome write_query_report(const checking::QueryOutcome& outcome,
                                const std::filesystem::path& dir,
                                const std::filesystem::path& workbook, const Opener& opener);

// Runs the query on excelName, then writes dir/查询结果.txt as above.
WriteOutcome printQueryReport(std::array<int, 4> checkList, std::string_view strinput,
                              const std::filesystem::path& dir, const Opener& opener,
                              const std::filesystem::path& excelName = u8"data_check.xls");

}  // namespace reports
