/*
 * Lays the mark counts of a check out as a tab-separated table with CR LF line ends. Categories
 * come first, under their group names and in the fixed order of category_groups, and then the
 * titles that are not categories. Rows are built in one reused buffer and handed to the
 * ReportOutput one at a time. The string and file versions both go through the same streaming
 * function.
 */
#include "reports/statistics_report.h"

#include <charconv>
#include <cstdint>
#include <unordered_map>

#include <unicode/utf8.h>

#include "checking/categories.h"
#include "reports/check_report.h"
#include "too_large.h"

namespace reports {
namespace {

// Must not exceed kNameWidth, or the unsigned subtraction that gives the padding would wrap.
constexpr std::size_t kNameShown = 8;   // characters of a title that the row shows
constexpr std::size_t kNameWidth = 12;  // characters of the name field

void append_number(std::string& line, std::uint64_t value) {
    char buf[24];
    line.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

// The title cut to its first eight code points, right-aligned in twelve.
void append_name_field(std::string& line, std::string_view title) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(title.data());
    std::size_t end = 0;
    std::size_t shown = 0;
    while (end < title.size() && shown < kNameShown) {
        // Steps over a whole code point, so the cut never splits a character, and stops at the
        // title's end.
        U8_FWD_1(bytes, end, title.size());
        ++shown;
    }
    // Padding counts code points, not bytes: a title of 3 characters gets 9 spaces, while one of
    // 10 shows 8 characters after 4 spaces.
    line.append(kNameWidth - shown, ' ');
    append_text(line, title.substr(0, end));
}

void print_count_row(ReportOutput& out, std::string& line, std::string_view title,
                     const checking::MarkCounts& counts) {
    // Assigning drops the previous row but keeps the buffer's memory.
    line = '\t';
    append_name_field(line, title);
    // The order must match the heading's columns: 正, 中, 负, 异常.
    for (std::uint64_t count :
         {counts.positive, counts.neutral, counts.negative, counts.abnormal}) {
        line += "\t ";
        append_number(line, count);
    }
    line += "\t\t ";
    append_number(line, counts.total());
    line += "\r\n";
    out.put(line);
}

}  // namespace

void render_statistics_report(ReportOutput& out, const checking::CheckResult& result) {
    out.put("\t\t标题\t正\t中\t负\t异常\t\t共计\r\n");
    // The heading is already out, so an unreadable workbook gives the heading and one line saying
    // why.
    if (!result.readable()) {
        out.line(open_failure_line(result.workbook));
        return;
    }
    // An index from title to counts that copies neither, so result must outlive it unchanged. Were
    // a title listed twice, emplace would keep the first entry.
    std::unordered_map<std::string_view, const checking::MarkCounts*> counts;
    for (const checking::TitleCounts& entry : result.title_counts) {
        counts.emplace(entry.title, &entry.counts);
    }
    static const checking::MarkCounts zeros{};
    std::string line;  // one buffer for every row
    for (const checking::CategoryGroup& group : checking::category_groups()) {
        out.put("\r\n ");
        out.line(group.name);
        for (std::string_view title : group.subcategories) {
            // A category without an entry still gets its row, filled from zeros, so the category
            // part has the same rows for every readable workbook.
            const auto it = counts.find(title);
            print_count_row(out, line, title, it == counts.end() ? zeros : *it->second);
        }
    }
    // Second pass, for titles outside the categories: they follow in the result's own order, with
    // no group heading. Skipping categories here keeps them from being printed again.
    for (const checking::TitleCounts& entry : result.title_counts) {
        if (!checking::is_category(entry.title)) {
            print_count_row(out, line, entry.title, entry.counts);
        }
    }
}

std::string render_statistics_report(const checking::CheckResult& result) {
    return collect([&](ReportOutput& out) { render_statistics_report(out, result); });
}

WriteOutcome write_statistics_report(const checking::CheckResult& result,
                                     const std::filesystem::path& dir,
                                     const std::filesystem::path& workbook, const Opener& opener) {
    return write_or_too_large(
        dir / kStatisticsReportName, result,
        [](ReportOutput& out, const checking::CheckResult& r) { render_statistics_report(out, r); },
        workbook, opener);
}

}  // namespace reports
