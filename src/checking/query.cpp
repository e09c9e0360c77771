#include "checking/query.h"

#include <charconv>

#include "checking/annotation_record.h"
#include "checking/row_lines.h"
#include "checking/text_rules.h"
#include "checking/workbook_source.h"

namespace checking {
namespace {

bool is_valid_mark(std::string_view mark) {
    return mark == "正" || mark == "负" || mark == "中";
}

void report_row(QueryResult& result, const xls::Cell& id, std::size_t row_number,
                std::string line) {
    result.errorList01.push_back(std::move(line));
    result.ids.push_back(cell_text(id));
    char buf[24];
    result.rows.emplace_back(buf, std::to_chars(buf, buf + sizeof buf, row_number).ptr);
}

}  // namespace

QueryOutcome printButtonData3(std::array<int, 4> checkList, std::string_view strinput,
                              const std::filesystem::path& excelName, std::size_t pageNumber) {
    auto sheet = open_sheet(excelName, pageNumber);
    if (!sheet) return QueryOpenFailure{.reason = sheet.error()};

    const bool want_positive = checkList[0] != 0;
    const bool want_negative = checkList[1] != 0;
    const bool want_neutral = checkList[2] != 0;
    const bool errors = checkList[3] != 0;
    auto wanted = [&](std::string_view mark) {
        return (want_positive && mark == "正") || (want_neutral && mark == "中") ||
               (want_negative && mark == "负");
    };

    QueryResult result;
    result.errorList01.emplace_back(strinput);
    std::vector<std::string_view> fields;
    std::vector<std::string_view> words;
    xls::RowReader& reader = *sheet->rows;
    while (const xls::Row* next = reader.next()) {
        const xls::Row& row = *next;
        // Only a text title can match; an empty cell is empty text.
        const std::optional<std::string_view> title =
            rows::text_of(row[rows::kTitle]);
        if (!title || *title != strinput) continue;

        const std::size_t row_number = row.index + 1;
        const xls::Cell& id = row[rows::kId];
        const xls::Cell& record_cell = row[rows::kRecord];
        const std::optional<std::string_view> record = rows::text_of(record_cell);
        if (!record) {
            if (errors) {
                std::string line = rows::start_line(id, row_number, false);
                append_cell_text(line, record_cell);
                report_row(result, id, row_number, std::move(line));
            }
            continue;
        }
        split_at(*record, "##", fields);
        if (fields.size() != 4) {
            if (errors) {
                std::string line = rows::start_line(id, row_number, true);
                append_list_text(line, fields);
                report_row(result, id, row_number, std::move(line));
            }
            continue;
        }
        const std::string_view mark = fields[2];
        if (wanted(mark) || (errors && !is_valid_mark(mark))) {
            split_at(fields[1], "&&", words);
            std::string line = rows::start_line(id, row_number, false);
            line += mark;
            line += '\t';
            append_list_text(line, words);
            report_row(result, id, row_number, std::move(line));
        }
    }
    // A sheet found damaged part way gives no result at all rather than part of one.
    if (const std::optional<xls::Error>& error = reader.error()) return QueryOpenFailure{.reason = *error};
    return result;
}

}  // namespace checking
