/*
 * Turns findings into TAB-separated report lines and prints them as numbered lists. For each
 * finding, print_error_list calls append_finding_line, which picks the form by the variant's
 * alternative, writes the shared start through append_start and then adds the details.
 * append_finding_line appends to the caller's string without clearing it, so one buffer can serve
 * a whole list.
 */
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
    // For row 12 the end reads "表格行数:\t12\t" with tab_before_row set and "表格行数:12\t" without it.
    line += "数据库编号:\t";
    line += f.id;
    line += "\t表格行数:";
    if (tab_before_row) line += '\t';
    // 24 characters hold any 64-bit number in decimal with its sign, so only the end pointer of
    // to_chars is used.
    char buf[24];
    line.append(buf, std::to_chars(buf, buf + sizeof buf, f.row).ptr);
    line += '\t';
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
    // wrong_length breaks out of the switch to land here, and a value outside the listed cases
    // would get this text too.
    return " 长度错误";
}

void append_finding_line(std::string& line, const checking::Finding& f) {
    using namespace checking;
    // Every alternative of f.what needs a lambda that accepts it, or std::visit does not compile;
    // a new kind of finding needs its form here.
    std::visit(checking::Overloaded{
                   [&](const FormatError& e) {
                       append_start(line, f, true);
                       checking::append_list_text(line, e.fields());
                   },
                   [&](const CompanyMissing& e) {
                       append_start(line, f, true);
                       line += e.company;
                   },
                   [&](const WordsMissing& e) {
                       append_start(line, f, false);
                       checking::append_list_text(line, e.words());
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
                       checking::append_list_text(line, e.words());
                   },
               },
               f.what);
}

std::string finding_line(const checking::Finding& finding) {
    std::string line;
    append_finding_line(line, finding);
    return line;
}

void print_error_list(std::string_view heading, std::span<const checking::Finding> findings,
                      ReportOutput& out) {
    // The heading takes number 0, so findings count from 1. An empty span still prints the heading
    // and the closing line break.
    out.numbered_item(0, heading);
    std::string line;  // one buffer for every line
    for (std::size_t k = 0; k < findings.size(); ++k) {
        line.clear();
        append_finding_line(line, findings[k]);
        out.numbered_item(k + 1, line);
    }
    out.put("\r\n");
}

}  // namespace reports
