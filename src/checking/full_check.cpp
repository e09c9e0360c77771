#include "checking/full_check.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <thread>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "annotation_record.h"
#include "checking/categories.h"
#include "checking/text_rules.h"
#include "checking/workbook_source.h"
#include "columns.h"
#include "sheet/side_by_side.h"
#include "substring.h"

namespace checking {
namespace {

// Decodes the code point at i and advances i; a stray byte gives a negative value.
UChar32 next_code_point(std::string_view s, std::size_t& i) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    UChar32 c;
    U8_NEXT(bytes, i, s.size(), c);
    return c;
}

bool is_decimal_digit(UChar32 c) {
    return c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}

// The first stock code in parentheses: an ASCII "(" followed by four to six decimal digits of
// any script; a longer run gives its first six.
std::optional<std::string_view> first_code(std::string_view text) {
    for (std::size_t open = text.find('('); open != std::string_view::npos;
         open = text.find('(', open + 1)) {
        const std::size_t start = open + 1;
        std::size_t end = start;
        int digits = 0;
        while (digits < 6 && end < text.size()) {
            const char b = text[end];
            if (b >= '0' && b <= '9') {
                ++end;
            } else if (static_cast<unsigned char>(b) < 0x80) {
                break;
            } else {
                std::size_t next = end;
                if (!is_decimal_digit(next_code_point(text, next))) break;
                end = next;
            }
            ++digits;
        }
        if (digits >= 4) return text.substr(start, end - start);
    }
    return std::nullopt;
}

// Every character has numeric type Decimal or Digit; gives the length in code points, or
// nothing when a character is not a digit.
std::optional<std::size_t> digit_count(std::string_view code) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < code.size(); ++count) {
        const auto b = static_cast<unsigned char>(code[i]);
        if (b < 0x80) {  // ASCII, the usual code: no property lookup needed
            if (b < '0' || b > '9') return std::nullopt;
            ++i;
            continue;
        }
        const UChar32 c = next_code_point(code, i);
        if (c < 0) return std::nullopt;
        const auto type = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE);
        if (type != U_NT_DECIMAL && type != U_NT_DIGIT) return std::nullopt;
    }
    return count;
}

// The news text without its ASCII spaces; a text without any is used as it stands.
std::string_view without_ascii_spaces(std::string_view from, std::string& buffer) {
    std::size_t space = from.find(' ');
    if (space == std::string_view::npos) return from;
    buffer.clear();
    std::size_t start = 0;
    for (; space != std::string_view::npos; space = from.find(' ', start)) {
        buffer.append(from.substr(start, space - start));
        start = space + 1;
    }
    buffer.append(from.substr(start));
    return buffer;
}

// Reused buffers of the row walk, so that a sound row allocates nothing.
struct Scratch {
    std::vector<std::string_view> fields;
    std::vector<std::string_view> words;
    std::string text;
    std::string title;
};

// Judges one row and adds its finding, to the list that holds its kind, or its count. A finding
// keeps the texts it echoes in `texts`: column A, and column E or, for missing words, column D.
void check_row(const sheet::Row& row, CheckResult& result, FindingTexts& texts, CountTable& table,
               Scratch& s) {
    using namespace columns;
    const sheet::Cell& title_cell = row[kTitle];
    const std::optional<std::string_view> title = text_of(title_cell);
    const bool no_category = title && *title == "----";
    const auto add = [&](auto what) {
        const Finding finding{row.index + 1, texts.keep(row[kId]), what};
        result.list(list_of(kind_of(finding))).push_back(finding);
    };

    const std::optional<std::string_view> record = text_of(row[kRecord]);
    const auto broken_off = [&] { add(BrokenOff{texts.keep(row[kRecord])}); };
    if (!record) {
        if (!no_category) broken_off();
        return;
    }
    // A field of the record as the finding keeps it; the record is kept once a finding.
    const auto kept_field = [&](std::string_view field, std::string_view kept) {
        return columns::same_piece(field, *record, kept);
    };
    const auto kept_record = [&] { return texts.keep(row[kRecord]); };

    split_at(*record, "##", s.fields);
    if (s.fields.size() == 3) return add(FormatError{kept_record()});
    if (no_category) return;

    // The guarded steps: a field or a cell they need that is missing or not text breaks off.
    if (s.fields.size() < 2) return broken_off();
    split_at(s.fields[1], "&&", s.words);
    const std::optional<std::string_view> news = text_of(row[kNews]);
    if (!news) return broken_off();
    const std::string_view text = without_ascii_spaces(*news, s.text);

    if (!check_name(text, s.fields[0]))
        return add(CompanyMissing{kept_field(s.fields[0], kept_record())});
    if (!check_data(text, s.words))
        return add(WordsMissing{kept_field(s.fields[1], kept_record()), texts.keep(row[kNews])});
    if (s.fields.size() < 4) return broken_off();
    if (std::optional<StockCodeFault> fault = check_number(text, s.fields[3])) {
        fault->code = kept_field(fault->code, kept_record());
        fault->found = texts.keep(fault->found);
        return add(*fault);
    }
    std::string_view key;
    if (title) {
        key = *title;
    } else {
        s.title.clear();
        append_cell_text(s.title, title_cell);
        key = s.title;
    }
    if (std::optional<std::string_view> abnormal = count_mark(table, key, s.fields[2]))
        add(AbnormalMark{kept_field(*abnormal, kept_record())});
}

}  // namespace

bool check_name(std::string_view text, std::string_view company) {
    return contains(text, company);
}

bool check_data(std::string_view text, const std::vector<std::string_view>& words) {
    for (std::string_view word : words) {
        if (!contains(text, word)) return false;
    }
    return true;
}

std::optional<StockCodeFault> check_number(std::string_view text, std::string_view code) {
    if (code == "无") {
        if (std::optional<std::string_view> found = first_code(text))
            return StockCodeFault{code, StockProblem::code_in_text, *found};
        return std::nullopt;
    }
    if (!contains(text, code) && first_code(text))
        return StockCodeFault{code, StockProblem::not_found, {}};
    if (!code.empty()) {
        const std::optional<std::size_t> length = digit_count(code);
        if (length && (*length < 4 || *length > 6))
            return StockCodeFault{code, StockProblem::wrong_length, {}};
    }
    return std::nullopt;
}

std::vector<std::string_view> missing_words(const WordsMissing& finding) {
    std::string buffer;
    const std::string_view text = without_ascii_spaces(finding.news, buffer);
    std::vector<std::string_view> missing;
    for (std::string_view word : finding.words())
        if (!contains(text, word)) missing.push_back(word);
    return missing;
}

CountTable make_count_table() {
    CountTable table;
    const std::vector<std::string_view>& titles = category_titles();
    table.entries.reserve(titles.size());
    table.index.reserve(titles.size() * 2);
    for (std::string_view title : titles) {
        table.index.emplace(std::string(title), table.entries.size());
        table.entries.push_back({std::string(title), {}});
    }
    return table;
}

std::optional<std::string_view> count_mark(CountTable& table, std::string_view title,
                                           std::string_view mark) {
    auto it = table.index.find(title);
    if (it == table.index.end()) {
        it = table.index.emplace(std::string(title), table.entries.size()).first;
        table.entries.push_back({std::string(title), {}});
    }
    const Mark counted = mark_of(mark);
    ++table.entries[it->second].counts[counted];
    if (counted == Mark::abnormal) return mark;
    return std::nullopt;
}

CheckResult failed_check(const std::filesystem::path& workbook, sheet::Error reason,
                         std::size_t sheet_index) {
    CheckResult result;
    result.workbook = workbook;
    result.reason = std::move(reason);
    result.sheets.target = sheet_index;
    return result;
}

sheet::Error too_large_for_memory() {
    return {sheet::ErrorKind::TooLarge, "the workbook is too large for the memory available"};
}

namespace {

// What one stretch of the sheet's rows gave: its findings and its counts.
struct PartResult {
    CheckResult found;
    CountTable table = make_count_table();
    std::optional<sheet::Error> error;
};

// Room a list of findings takes up front, at most: a list that stays within it never moves as
// it grows. On Linux room never written costs no memory (pages are backed when first written);
// Windows commits what is reserved, so there the room stays small.
#if defined(_WIN32)
constexpr std::size_t kFindingsRoom = 4096;
#else
constexpr std::size_t kFindingsRoom = std::size_t{1} << 16;
#endif

void check_part(sheet::RowReader& reader, std::size_t room, FindingTexts& texts, PartResult& out) {
    // Any row can give a finding of any list.
    for (std::vector<Finding>& list : out.found.lists) list.reserve(std::min(room, kFindingsRoom));
    Scratch scratch;
    while (const sheet::Row* row = reader.next()) {
        check_row(*row, out.found, texts, out.table, scratch);
        ++out.found.rows;
    }
    out.error = reader.error();
}

// Adds a later stretch's counts; titles it counted first go after those counted before.
void add_counts(CountTable& total, const CountTable& part) {
    for (const TitleCounts& e : part.entries) {
        auto it = total.index.find(e.title);
        if (it == total.index.end()) {
            it = total.index.emplace(e.title, total.entries.size()).first;
            total.entries.push_back({e.title, {}});
        }
        total.entries[it->second].counts += e.counts;
    }
}

CheckResult check_sheet(const std::filesystem::path& path, std::size_t sheet_index,
                        std::size_t parts) {
    auto sheet = open_sheet_parts(path, sheet_index, parts);
    if (!sheet) return failed_check(path, sheet.error(), sheet_index);

    // The stretches of rows are judged side by side; their findings then follow each other in
    // row order.
    // Each stretch keeps its texts apart: one store shared by both would have them wait for
    // each other's lock at every finding.
    const std::shared_ptr<FindingTexts[]> texts(new FindingTexts[sheet->readers.size()]);
    std::vector<PartResult> results(sheet->readers.size());
    // The first stretch's lists take room for every stretch's rows, so that joining them appends
    // the later ones in place instead of copying all.
    std::size_t rows = 0;
    for (const auto& reader : sheet->readers) rows += reader->expected_rows();
    sheet::run_side_by_side(results.size(), [&](std::size_t k) {
        const std::size_t room = k == 0 ? rows : sheet->readers[k]->expected_rows();
        check_part(*sheet->readers[k], room, texts[k], results[k]);
    });
    // A sheet found damaged part way gives no result at all rather than part of one.
    for (PartResult& part : results)
        if (part.error) return failed_check(path, *part.error, sheet_index);

    CheckResult result;
    result.workbook = path;
    result.texts = texts;
    result.sheets = {sheet->book->sheet_names(), sheet_index};
    // The workbook's memory goes back before the lists are joined, which needs fresh memory of
    // its own: the process's peak is the lower for it.
    sheet->readers.clear();
    sheet->book.reset();
    for (std::size_t list = 0; list < kListKinds; ++list) {
        result.lists[list] = columns::joined(
            results, [list](PartResult & p) -> auto& { return p.found.lists[list]; });
    }
    CountTable table = make_count_table();
    for (const PartResult& part : results) {
        add_counts(table, part.table);
        result.rows += part.found.rows;
    }
    result.title_counts = std::move(table.entries);
    return result;
}

}  // namespace

CheckResult check_workbook(const std::filesystem::path& path, std::size_t sheet_index,
                           std::size_t parts) {
    return columns::unless_out_of_memory(
        [&] { return check_sheet(path, sheet_index, parts); },
        [&] { return failed_check(path, too_large_for_memory(), sheet_index); });
}

}  // namespace checking
