#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "checking/findings.h"
#include "reports/report_file.h"

// The report line of each kind of finding, as the check report and the query report write it.
namespace reports {

// Appends the finding's line: "数据库编号:", ID, "表格行数:", the row number and what was wrong,
// separated by TABs as the kind's form has them.
void append_finding_line(std::string& line, const checking::Finding& finding);
std::string finding_line(const checking::Finding& finding);

// The last piece of a stock-code line: the code found in the text, " 未找到" or " 长度错误".
std::string_view stock_tail(const checking::StockCodeFault& fault);

// The numbered list form with the heading as item 0 and a line per finding after it.
void print_error_list(std::string_view heading, std::span<const checking::Finding> findings,
                      ReportOutput& out);

}  // namespace reports
