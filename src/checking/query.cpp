#include "checking/query.h"

#include <charconv>
#include <iterator>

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

namespace {

// What the query asks for, read from the four selections.
struct Wanted {
    bool positive, negative, neutral, errors;
    bool mark(std::string_view m) const {
        return (positive && m == "正") || (neutral && m == "中") || (negative && m == "负");
    }
};

// Reports the rows of one stretch whose title is strinput; `result` holds no subject line.
void query_part(xls::RowReader& reader, const Wanted& want, std::string_view strinput,
                QueryResult& result) {
    std::vector<std::string_view> fields;
    std::vector<std::string_view> words;
    while (const xls::Row* next = reader.next()) {
        const xls::Row& row = *next;
        // Only a text title can match; an empty cell is empty text.
        const std::optional<std::string_view> title = rows::text_of(row[rows::kTitle]);
        if (!title || *title != strinput) continue;

        const std::size_t row_number = row.index + 1;
        const xls::Cell& id = row[rows::kId];
        const xls::Cell& record_cell = row[rows::kRecord];
        const std::optional<std::string_view> record = rows::text_of(record_cell);
        if (!record) {
            if (want.errors) {
                std::string line = rows::start_line(id, row_number, false);
                append_cell_text(line, record_cell);
                report_row(result, id, row_number, std::move(line));
            }
            continue;
        }
        split_at(*record, "##", fields);
        if (fields.size() != 4) {
            if (want.errors) {
                std::string line = rows::start_line(id, row_number, true);
                append_list_text(line, fields);
                report_row(result, id, row_number, std::move(line));
            }
            continue;
        }
        const std::string_view mark = fields[2];
        if (want.mark(mark) || (want.errors && !is_valid_mark(mark))) {
            split_at(fields[1], "&&", words);
            std::string line = rows::start_line(id, row_number, false);
            line += mark;
            line += '\t';
            append_list_text(line, words);
            report_row(result, id, row_number, std::move(line));
        }
    }
}

}  // namespace

QueryOutcome printButtonData3(std::array<int, 4> checkList, std::string_view strinput,
                              const std::filesystem::path& excelName, std::size_t pageNumber,
                              std::size_t parts) {
    auto sheet = open_sheet_parts(excelName, pageNumber, parts);
    if (!sheet) return QueryOpenFailure{.reason = sheet.error()};
    const Wanted want{checkList[0] != 0, checkList[1] != 0, checkList[2] != 0, checkList[3] != 0};

    // The stretches are queried side by side; their rows then follow each other in row order.
    std::vector<QueryResult> found(sheet->readers.size());
    run_side_by_side(found.size(), [&](std::size_t k) {
        query_part(*sheet->readers[k], want, strinput, found[k]);
    });
    // A sheet found damaged part way gives no result at all rather than part of one.
    for (const auto& reader : sheet->readers)
        if (const std::optional<xls::Error>& error = reader->error())
            return QueryOpenFailure{.reason = *error};

    QueryResult result;
    result.errorList01.emplace_back(strinput);
    for (QueryResult& part : found) {
        rows::append_moved(result.errorList01, part.errorList01);
        rows::append_moved(result.ids, part.ids);
        rows::append_moved(result.rows, part.rows);
    }
    return result;
}

}  // namespace checking
