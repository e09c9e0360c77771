#pragma once

// A report that memory ran out for: the report of the workbook too large is written instead, so
// that a report is always there and says why.

#include <filesystem>

#include "checking/full_check.h"
#include "checking/query.h"
#include "reports/report_file.h"

namespace reports {

inline checking::CheckResult too_large_form(const checking::CheckResult& result) {
    return checking::failed_check(result.workbook, checking::too_large_for_memory(),
                                  result.sheets.target);
}

inline checking::QueryResult too_large_form(const checking::QueryResult& result) {
    return checking::failed_query(checking::too_large_for_memory(), result.title,
                                  result.sheets.target);
}

// Writes the report that render(out, result) puts out; when memory runs out while it is made,
// writes the one of too_large_form(result) in its place.
template <class Result, class Render>
WriteOutcome write_or_too_large(const std::filesystem::path& file, const Result& result,
                                const Render& render, const std::filesystem::path& workbook,
                                const Opener& opener) {
    const WriteOutcome failed = write_report(
        file, [&](ReportOutput& out) { render(out, result); }, workbook, opener);
    if (!failed || !out_of_memory(*failed)) return failed;
    const Result too_large = too_large_form(result);
    return write_report(
        file, [&](ReportOutput& out) { render(out, too_large); }, workbook, opener);
}

}  // namespace reports
