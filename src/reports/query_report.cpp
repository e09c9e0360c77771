/*
 * Puts a query result out as text: a numbered list of the findings, then one bracketed line of
 * their IDs and one of their row numbers. The streaming overload does all the rendering. The
 * string overload collects its pieces, and the file writer passes it to write_or_too_large, so
 * both give the same bytes for the same result.
 */
#include "reports/query_report.h"

#include <charconv>
#include <span>
#include <string_view>

#include "checking/text_rules.h"
#include "finding_lines.h"
#include "too_large.h"

namespace reports {

namespace {

// A line of list text ("数据库:  ['1.0', '2.0']") made an item at a time, however long it is.
template <class Item>
void print_list_line(ReportOutput& out, std::string_view label,
                     std::span<const checking::Finding> findings, Item item_of) {
    out.put(label);
    out.put("[");
    std::string item;
    for (std::size_t k = 0; k < findings.size(); ++k) {
        // Clearing keeps the buffer's capacity for the next finding. The separator goes in front
        // of every item but the first, so no findings give "[]" and nothing trails the last item.
        item.clear();
        if (k != 0) item += ", ";
        checking::append_list_item(item, item_of(findings[k]));
        out.put(item);
    }
    out.put("]\r\n");
}

}  // namespace

void render_query_report(ReportOutput& out, const checking::QueryResult& result) {
    // A workbook that could not be read gives just the failure line as item 0 of a list; neither
    // bracketed line follows.
    if (!result.readable()) {
        const std::string failure[] = {std::string(kQueryOpenFailureLine)};
        print_error_list(failure, out);
        return;
    }
    print_error_list(result.title, result.findings, out);
    // The IDs and the row numbers of the reported rows.
    print_list_line(out, "数据库:  ", result.findings,
                    [](const checking::Finding& f) { return f.id; });
    // One buffer serves every row number: 24 characters hold any 64-bit integer. Each call of the
    // lambda overwrites it, so the view it returns must be used before the next call, as
    // print_list_line does by appending it at once.
    char digits[24];
    print_list_line(out, "表格:  ", result.findings, [&](const checking::Finding& f) {
        return std::string_view(digits, std::to_chars(digits, digits + sizeof digits, f.row).ptr);
    });
}

std::string render_query_report(const checking::QueryResult& result) {
    return collect([&](ReportOutput& out) { render_query_report(out, result); });
}

WriteOutcome write_query_report(const checking::QueryResult& result,
                                const std::filesystem::path& dir,
                                const std::filesystem::path& workbook, const Opener& opener) {
    // The lambda picks the streaming overload, since an overloaded name cannot be deduced as a
    // template argument. It may run twice, the second time on the too-large form, so it must
    // depend on nothing but its arguments.
    return write_or_too_large(
        dir / kQueryReportName, result,
        [](ReportOutput& out, const checking::QueryResult& r) { render_query_report(out, r); },
        workbook, opener);
}

}  // namespace reports
