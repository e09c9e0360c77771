#include "checking/query.h"

#include "annotation_record.h"
#include "checking/full_check.h"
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

// Reports the rows of one stretch whose title is the one asked for, keeping the texts they echo
// (columns A and E) in `texts`.
void query_part(sheet::RowReader& reader, const MarkSelections& want, std::string_view asked,
                FindingTexts& texts, PartResult& out) {
    using namespace columns;
    std::vector<std::string_view> fields;
    while (const sheet::Row* next = reader.next()) {
        const sheet::Row& row = *next;
        ++out.rows;
        // Only a text title can match; an empty cell is empty text.
        const std::optional<std::string_view> title = text_of(row[kTitle]);
        if (!title || *title != asked) continue;

        const auto report = [&](auto what) {
            out.found.push_back(Finding{row.index + 1, texts.keep(row[kId]), what});
        };
        const std::optional<std::string_view> record = text_of(row[kRecord]);
        if (!record) {
            if (want.errors) report(BrokenOff{texts.keep(row[kRecord])});
            continue;
        }
        split_at(*record, "##", fields);
        if (fields.size() != 4) {
            if (want.errors) report(FormatError{texts.keep(row[kRecord])});
            continue;
        }
        if (is_wanted(want, mark_of(fields[2]))) {
            const std::string_view kept = texts.keep(row[kRecord]);
            report(MarkedRow{same_piece(fields[2], *record, kept),
                             same_piece(fields[1], *record, kept)});
        }
    }
}

QueryResult query_sheet(MarkSelections wanted, std::string_view title,
                        const std::filesystem::path& path, std::size_t sheet_index,
                        std::size_t parts) {
    auto sheet = open_sheet_parts(path, sheet_index, parts);
    if (!sheet) return failed_query(sheet.error(), title, sheet_index);

    // The stretches are queried side by side; their rows then follow each other in row order.
    // A store of texts per stretch, so that the stretches never wait for each other's lock.
    const std::shared_ptr<FindingTexts[]> texts(new FindingTexts[sheet->readers.size()]);
    std::vector<PartResult> found(sheet->readers.size());
    sheet::run_side_by_side(found.size(), [&](std::size_t k) {
        query_part(*sheet->readers[k], wanted, title, texts[k], found[k]);
    });
    // A sheet found damaged part way gives no result at all rather than part of one.
    for (const auto& reader : sheet->readers)
        if (const std::optional<sheet::Error>& error = reader->error())
            return failed_query(*error, title, sheet_index);

    QueryResult result;
    result.title = title;
    result.sheets = {sheet->book->sheet_names(), sheet_index};
    result.texts = texts;
    result.findings = columns::joined(
        found, [](PartResult & p) -> auto& { return p.found; });
    for (const PartResult& part : found) result.rows += part.rows;
    return result;
}

}  // namespace

QueryResult failed_query(sheet::Error reason, std::string_view title, std::size_t sheet_index) {
    QueryResult result;
    result.reason = std::move(reason);
    result.title = title;
    result.sheets.target = sheet_index;
    return result;
}

QueryResult query_subcategory(MarkSelections wanted, std::string_view title,
                              const std::filesystem::path& path, std::size_t sheet_index,
                              std::size_t parts) {
    return columns::unless_out_of_memory(
        [&] { return query_sheet(wanted, title, path, sheet_index, parts); },
        [&] { return failed_query(too_large_for_memory(), title, sheet_index); });
}

}  // namespace checking
