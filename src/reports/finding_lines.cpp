#include "finding_lines.h"

#include <charconv>
#include <variant>

#include "checking/text_rules.h"
#include "reports/report_file.h"

namespace reports {
namespace {

// "数据库编号:\tID\t表格行数:" then the row number, with a TAB before it in the forms that have
// one, and the TAB after it.
void append_start(std::string& line, const checking::Finding& f, bool tab_before_row) {
    line += "数据库编号:\t";
    line += f.id;
    line += "\t表格行数:";
    if (tab_before_row) line += '\t';
    char buf[24];
    line.append(buf, std::to_chars(buf, buf + sizeof buf, f.row).ptr);
    line += '\t';
}

void append_list(std::string& line, const std::vector<std::string>& items) {
    line += checking::list_text(items);
}

}  // namespace

std::string_view stock_tail(const checking::StockCodeFault& fault) {
    switch (fault.problem) {
        case checking::StockProblem::code_in_text:
            return fault.found;
        case checking::StockProblem::not_found:
            return " 未找到";
        case checking::StockProblem::wrong_length:
            break;
    }
    return " 长度错误";
}

void append_finding_line(std::string& line, const checking::Finding& f) {
    using namespace checking;
    std::visit(checking::Overloaded{
                   [&](const FormatError& e) {
                       append_start(line, f, true);
                       append_list(line, e.fields);
                   },
                   [&](const CompanyMissing& e) {
                       append_start(line, f, true);
                       line += e.company;
                   },
                   [&](const WordsMissing& e) {
                       append_start(line, f, false);
                       append_list(line, e.words);
                   },
                   [&](const AbnormalMark& e) {
                       append_start(line, f, true);
                       line += e.mark;
                   },
                   [&](const StockCodeFault& e) {
                       append_start(line, f, true);
                       line += e.code;
                       line += '\t';
                       line += stock_tail(e);
                   },
                   [&](const BrokenOff& e) {
                       append_start(line, f, false);
                       line += e.record;
                   },
                   [&](const MarkedRow& e) {
                       append_start(line, f, false);
                       line += e.mark;
                       line += '\t';
                       append_list(line, e.words);
                   },
               },
               f.what);
}

std::string finding_line(const checking::Finding& finding) {
    std::string line;
    append_finding_line(line, finding);
    return line;
}

std::size_t numbered_list_size(std::string_view heading,
                               std::span<const checking::Finding> findings) {
    // The fixed pieces of a line, its number and its line end take about 48 bytes; list text
    // adds quotes and separators to each item.
    const auto items_size = [](const std::vector<std::string>& items) {
        std::size_t size = 2;
        for (const std::string& item : items) size += item.size() + 4;
        return size;
    };
    std::size_t size = heading.size() + 16;
    for (const checking::Finding& f : findings) {
        size += 48 + f.id.size();
        std::visit(
            checking::Overloaded{
                [&](const checking::FormatError& e) { size += items_size(e.fields); },
                [&](const checking::CompanyMissing& e) { size += e.company.size(); },
                [&](const checking::WordsMissing& e) { size += items_size(e.words); },
                [&](const checking::AbnormalMark& e) { size += e.mark.size(); },
                [&](const checking::StockCodeFault& e) { size += e.code.size() + 16; },
                [&](const checking::BrokenOff& e) { size += e.record.size(); },
                [&](const checking::MarkedRow& e) { size += e.mark.size() + items_size(e.words); },
            },
            f.what);
    }
    return size;
}

void print_error_list(std::string_view heading, std::span<const checking::Finding> findings,
                      std::string& report) {
    append_numbered_item(report, 0, heading);
    std::string line;  // one buffer for every line
    for (std::size_t k = 0; k < findings.size(); ++k) {
        line.clear();
        append_finding_line(line, findings[k]);
        append_numbered_item(report, k + 1, line);
    }
    report += "\r\n";
}

}  // namespace reports
