/*
 * Sums up a run over several workbooks in two forms: a JSON document for programs and a
 * tab-separated table for reading. Both take the finding kinds to report from the caller and use
 * each kind's numeric value as the index into a workbook's counts. A workbook with a reason set
 * counts as unreadable, and its finding counts are left out of both forms.
 */
#include "reports/summary.h"

#include <algorithm>

#include "json_pieces.h"
#include "reports/json_report.h"
#include "reports/shown_name.h"

namespace reports {

std::string summary_json(std::string_view command, std::span<const checking::FindingKind> kinds,
                         const std::vector<WorkbookSummary>& workbooks) {
    using json::Json;
    int status = 0;
    Json entries = Json::array();
    for (const WorkbookSummary& w : workbooks) {
        // The overall status is the highest of the workbooks': 0, 2 and 1 give 2. An empty list
        // gives 0.
        status = std::max(status, w.status);
        Json findings = Json::object();
        // For an unreadable workbook, findings stays an empty object, so missing counts cannot be
        // mistaken for zeros.
        if (!w.reason) {
            for (checking::FindingKind kind : kinds)
                findings[std::string(kind_name(kind))] = w.findings[static_cast<std::size_t>(kind)];
        }
        entries.push_back(Json{
            {"workbook", utf8(w.workbook)},
            {"workbook_escaped", escaped_name(w.workbook)},
            {"reports", utf8(w.reports)},
            {"readable", !w.reason},
            {"reason", json::reason(w.reason)},
            {"rows", w.rows},
            {"findings", std::move(findings)},
            {"report_error", w.report_error ? Json(*w.report_error) : Json(nullptr)},
            {"status", w.status},
        });
    }
    return json::dump(Json{
        {"document", "summary"},
        {"schema_version", kSchemaVersion},
        {"command", command},
        {"status", status},
        {"workbooks", std::move(entries)},
    });
}

std::string summary_table(std::span<const checking::FindingKind> kinds,
                          const std::vector<WorkbookSummary>& workbooks) {
    // Two kinds make five columns: workbook, rows, the two kinds, readable. The rows below must
    // walk kinds in the same order to line up.
    std::string table = "workbook\trows";
    for (checking::FindingKind kind : kinds) (table += '\t') += kind_name(kind);
    table += "\treadable\n";
    for (const WorkbookSummary& w : workbooks) {
        // Escaped because a tab or line feed in the raw name would add a column or split the row.
        table += shown_name(w.workbook);
        table += '\t';
        table += std::to_string(w.rows);
        for (checking::FindingKind kind : kinds) {
            table += '\t';
            // "-" marks a count that was not made, as distinct from 0.
            table += w.reason ? "-" : std::to_string(w.findings[static_cast<std::size_t>(kind)]);
        }
        table += w.reason ? "\tno\n" : "\tyes\n";
    }
    return table;
}

}  // namespace reports
