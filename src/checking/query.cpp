#include "checking/query.h"

#include "annotation_record.h"
#include "checking/text_rules.h"
#include "checking/workbook_source.h"
#include "columns.h"
#include "sheet/side_by_side.h"

namespace checking {
namespace {

bool is_wanted(const MarkSelections& want, Mark mark) {
    switch (mark) {
        case Mark::positive:
            return want.positive;
        case Mark::neutral:
            return want.neutral;
        case Mark::negative:
            return want.negative;
        case Mark::abnormal:
            break;
    }
    return want.errors;
}

// What one stretch of the sheet gave: the rows it reported and how many it walked.
struct PartResult {
    std::vector<Finding> found;
    std::size_t rows = 0;
};

// Reports the rows of one stretch whose title is the one asked for.
void query_part(sheet::RowReader& reader, const MarkSelections& want, std::string_view asked,
                PartResult& out) {
    using namespace columns;
    std::vector<std::string_view> fields;
    std::vector<std::string_view> words;
    while (const sheet::Row* next = reader.next()) {
        const sheet::Row& row = *next;
        ++out.rows;
        // Only a text title can match; an empty cell is empty text.
        const std::optional<std::string_view> title = text_of(row[kTitle]);
        if (!title || *title != asked) continue;

        const auto report = [&](auto what) {
            out.found.push_back(Finding{row.index + 1, cell_text(row[kId]), std::move(what)});
        };
        const std::optional<std::string_view> record = text_of(row[kRecord]);
        if (!record) {
            if (want.errors) report(BrokenOff{cell_text(row[kRecord])});
            continue;
        }
        split_at(*record, "##", fields);
        if (fields.size() != 4) {
            if (want.errors) report(FormatError{owned(fields)});
            continue;
        }
        if (is_wanted(want, mark_of(fields[2]))) {
            split_at(fields[1], "&&", words);
            report(MarkedRow{std::string(fields[2]), owned(words)});
        }
    }
}

}  // namespace

QueryResult query_subcategory(MarkSelections wanted, std::string_view title,
                              const std::filesystem::path& path, std::size_t sheet_index,
                              std::size_t parts) {
    QueryResult result;
    result.title = title;
    result.sheets.target = sheet_index;
    auto sheet = open_sheet_parts(path, sheet_index, parts);
    if (!sheet) {
        result.reason = sheet.error();
        return result;
    }

    // The stretches are queried side by side; their rows then follow each other in row order.
    std::vector<PartResult> found(sheet->readers.size());
    sheet::run_side_by_side(found.size(), [&](std::size_t k) {
        query_part(*sheet->readers[k], wanted, title, found[k]);
    });
    // A sheet found damaged part way gives no result at all rather than part of one.
    for (const auto& reader : sheet->readers) {
        if (const std::optional<sheet::Error>& error = reader->error()) {
            result.reason = *error;
            return result;
        }
    }
    result.sheets.all = sheet->book->sheet_names();
    result.findings = columns::joined(
        found, [](PartResult & p) -> auto& { return p.found; });
    for (const PartResult& part : found) result.rows += part.rows;
    return result;
}

}  // namespace checking
