#include "reports/statistics_report.h"

#include <charconv>
#include <cstdint>
#include <unordered_map>

#include <unicode/utf8.h>

#include "checking/categories.h"
#include "reports/check_report.h"

namespace reports {
namespace {

constexpr std::size_t kNameShown = 8;   // characters of a title that the row shows
constexpr std::size_t kNameWidth = 12;  // characters of the name field

void append_number(std::string& report, std::uint64_t value) {
    char buf[24];
    report.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

// The title cut to its first eight code points, right-aligned in twelve.
void append_name_field(std::string& report, std::string_view title) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(title.data());
    std::size_t end = 0;
    std::size_t shown = 0;
    while (end < title.size() && shown < kNameShown) {
        U8_FWD_1(bytes, end, title.size());
        ++shown;
    }
    report.append(kNameWidth - shown, ' ');
    append_text(report, title.substr(0, end));
}

void append_count_row(std::string& report, std::string_view title,
                      const checking::MarkCounts& counts) {
    report += '\t';
    append_name_field(report, title);
    for (std::uint64_t count :
         {counts.positive, counts.neutral, counts.negative, counts.abnormal}) {
        report += "\t ";
        append_number(report, count);
    }
    report += "\t\t ";
    append_number(report, counts.total());
    report += "\r\n";
}

}  // namespace

std::string render_statistics_report(const checking::CheckResult& result) {
    std::string report = "\t\t标题\t正\t中\t负\t异常\t\t共计\r\n";
    if (!result.readable()) {
        append_line(report, open_failure_line(result.workbook));
        return report;
    }
    std::unordered_map<std::string_view, const checking::MarkCounts*> counts;
    for (const checking::TitleCounts& entry : result.title_counts) {
        counts.emplace(entry.title, &entry.counts);
    }
    static const checking::MarkCounts zeros{};
    for (const checking::CategoryGroup& group : checking::category_groups()) {
        report += "\r\n ";
        append_line(report, group.name);
        for (std::string_view title : group.subcategories) {
            const auto it = counts.find(title);
            append_count_row(report, title, it == counts.end() ? zeros : *it->second);
        }
    }
    for (const checking::TitleCounts& entry : result.title_counts) {
        if (!checking::is_category(entry.title)) {
            append_count_row(report, entry.title, entry.counts);
        }
    }
    return report;
}

WriteOutcome write_statistics_report(const checking::CheckResult& result,
                                     const std::filesystem::path& dir,
                                     const std::filesystem::path& workbook, const Opener& opener) {
    return write_report(dir / kStatisticsReportName, render_statistics_report(result), workbook,
                        opener);
}

}  // namespace reports
