#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "checking/query.h"
#include "reports/report_file.h"

namespace reports {

inline constexpr char8_t kQueryReportName[] = u8"查询结果.txt";

// What the query report says of a workbook that could not be read.
inline constexpr std::string_view kQueryOpenFailureLine = "打开失败";

// The query report's bytes: the subcategory and a line per reported row as a numbered list, then
// the "数据库: " line of their IDs and the "表格: " line of their row numbers; for a workbook that
// could not be read, the list holding only "打开失败".
void render_query_report(ReportOutput& out, const checking::QueryResult& result);
// The same as one string.
std::string render_query_report(const checking::QueryResult& result);

// Writes the result to dir/查询结果.txt as it is made and opens it; refuses a name that leads to
// the workbook. When memory runs out while it is made, the report of a workbook too large is
// written instead.
WriteOutcome write_query_report(const checking::QueryResult& result,
                                const std::filesystem::path& dir,
                                const std::filesystem::path& workbook, const Opener& opener);

}  // namespace reports
