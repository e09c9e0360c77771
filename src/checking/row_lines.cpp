#include "checking/row_lines.h"

#include <charconv>

#include "checking/text_rules.h"

namespace checking::rows {

std::string start_line(const xls::Cell& id, std::size_t row_number, bool tab_before_row) {
    std::string line;
    line.reserve(96);
    line += "数据库编号:\t";
    append_cell_text(line, id);
    line += "\t表格行数:";
    if (tab_before_row) line += '\t';
    char buf[24];
    line.append(buf, std::to_chars(buf, buf + sizeof buf, row_number).ptr);
    line += '\t';
    return line;
}

}  // namespace checking::rows
