#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "checking/full_check.h"
#include "checking/query.h"
#include "reports/check_report.h"

// The results as JSON documents for programs: the same as the text reports say, with the
// workbook as named, the sheet, the rows walked and whether the workbook could be read. Keys are
// stable; docs/datacheck.schema.json describes every document.
namespace reports {

inline constexpr char8_t kCheckJsonName[] = u8"可疑标注.json";
inline constexpr char8_t kStatisticsJsonName[] = u8"数据现况.json";
inline constexpr char8_t kQueryJsonName[] = u8"查询结果.json";

// Raised when a key or a value changes meaning; adding a key does not raise it.
inline constexpr int kSchemaVersion = 1;

// The kinds' names in documents and tables: "format", "company", "entity", "mark", "stock",
// "unknown".
std::string_view kind_name(checking::FindingKind kind);

// Each document ends in a line feed. Each is written as it is made, or given as one string.
void check_json(ReportOutput& out, const checking::CheckResult& result,
                const CheckSelections& selections, const std::filesystem::path& workbook);
void statistics_json(ReportOutput& out, const checking::CheckResult& result,
                     const std::filesystem::path& workbook);
void query_json(ReportOutput& out, const checking::QueryResult& result,
                const checking::MarkSelections& selections, const std::filesystem::path& workbook);
std::string check_json(const checking::CheckResult& result, const CheckSelections& selections,
                       const std::filesystem::path& workbook);
std::string statistics_json(const checking::CheckResult& result,
                            const std::filesystem::path& workbook);
std::string query_json(const checking::QueryResult& result,
                       const checking::MarkSelections& selections,
                       const std::filesystem::path& workbook);

}  // namespace reports
