#include "checking/full_check.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <thread>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define DATACHECK_SSE2_SEARCH 1
#endif
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DATACHECK_AVX2_SEARCH 1
#endif

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "annotation_record.h"
#include "checking/categories.h"
#include "checking/text_rules.h"
#include "checking/workbook_source.h"
#include "columns.h"
#include "sheet/side_by_side.h"

namespace checking {
namespace {

// Decodes the code point at i and advances i; a stray byte gives a negative value.
UChar32 next_code_point(std::string_view s, std::size_t& i) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    UChar32 c;
    U8_NEXT(bytes, i, s.size(), c);
    return c;
}

#ifdef DATACHECK_AVX2_SEARCH
bool has_avx2() {
    // The processor's features are read once; cpu_init makes that safe before main() too.
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

// Thirty-two positions at a time, as contains() below does sixteen. Gives whether the needle
// (of at least two bytes) was found; `i` is left where the blocks stopped.
__attribute__((target("avx2"))) bool search_blocks_avx2(std::string_view text,
                                                        std::string_view needle, std::size_t& i) {
    const std::size_t n = needle.size();
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i last = _mm256_set1_epi8(needle[n - 1]);
    for (; i + n - 1 + 32 <= text.size(); i += 32) {
        const auto* at = reinterpret_cast<const __m256i*>(text.data() + i);
        const auto* at_last = reinterpret_cast<const __m256i*>(text.data() + i + n - 1);
        auto mask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(at), first),
                             _mm256_cmpeq_epi8(_mm256_loadu_si256(at_last), last))));
        while (mask != 0) {
            const auto bit = static_cast<unsigned>(std::countr_zero(mask));
            if (std::memcmp(text.data() + i + bit + 1, needle.data() + 1, n - 2) == 0) return true;
            mask &= mask - 1;
        }
    }
    return false;
}
#endif

// Substring test tuned for Chinese text. Sixteen positions at a time (thirty-two with AVX2) are
// kept only where both the needle's first byte and its last byte match, which in UTF-8 Chinese
// text leaves about one position in a thousand to compare in full. A plain scan for one byte
// would stop every few characters, as every character shares one of a handful of lead bytes.
bool contains(std::string_view text, std::string_view needle) {
    const std::size_t n = needle.size();
    if (n == 0) return true;
    if (n > text.size()) return false;
    std::size_t i = 0;
#ifdef DATACHECK_AVX2_SEARCH
    if (n >= 2 && has_avx2() && search_blocks_avx2(text, needle, i)) return true;
#endif
#ifdef DATACHECK_SSE2_SEARCH
    if (n >= 2) {
        const __m128i first = _mm_set1_epi8(needle[0]);
        const __m128i last = _mm_set1_epi8(needle[n - 1]);
        for (; i + n - 1 + 16 <= text.size(); i += 16) {
            const auto* at = reinterpret_cast<const __m128i*>(text.data() + i);
            const auto* at_last = reinterpret_cast<const __m128i*>(text.data() + i + n - 1);
            unsigned mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(at), first),
                                                _mm_cmpeq_epi8(_mm_loadu_si128(at_last), last))));
            while (mask != 0) {
                const unsigned bit = static_cast<unsigned>(std::countr_zero(mask));
                if (std::memcmp(text.data() + i + bit + 1, needle.data() + 1, n - 2) == 0)
                    return true;
                mask &= mask - 1;
            }
        }
    }
#endif
    return text.substr(i).find(needle) != std::string_view::npos;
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

CheckResult failure_form(sheet::Error reason, std::size_t pageNumber) {
    CheckResult result;
    result.reason = std::move(reason);
    result.dataInform.target = pageNumber;
    return result;
}

// Reused buffers of the row walk, so that a sound row allocates nothing.
struct Scratch {
    std::vector<std::string_view> fields;
    std::vector<std::string_view> words;
    std::string text;
    std::string title;
};

std::vector<std::string> missing_words(std::string_view text,
                                       const std::vector<std::string_view>& words) {
    std::vector<std::string> missing;
    for (std::string_view word : words)
        if (!contains(text, word)) missing.emplace_back(word);
    return missing;
}

// Judges one row and adds its finding or its count.
void check_row(const sheet::Row& row, CheckResult& result, DetailTable& table, Scratch& s) {
    using namespace columns;
    const sheet::Cell& title_cell = row[kTitle];
    const std::optional<std::string_view> title = text_of(title_cell);
    const bool no_category = title && *title == "----";
    const auto add = [&](std::vector<Finding>& list, auto what) {
        list.push_back(Finding{row.index + 1, cell_text(row[kId]), std::move(what)});
    };

    const std::optional<std::string_view> record = text_of(row[kRecord]);
    const auto broken_off = [&] {
        add(result.errorList5, BrokenOff{record ? std::string(*record) : cell_text(row[kRecord])});
    };
    if (!record) {
        if (!no_category) broken_off();
        return;
    }

    split_at(*record, "##", s.fields);
    if (s.fields.size() == 3) return add(result.errorList1, FormatError{owned(s.fields)});
    if (no_category) return;

    // The guarded steps: a field or a cell they need that is missing or not text breaks off.
    if (s.fields.size() < 2) return broken_off();
    split_at(s.fields[1], "&&", s.words);
    const std::optional<std::string_view> news = text_of(row[kNews]);
    if (!news) return broken_off();
    const std::string_view text = without_ascii_spaces(*news, s.text);

    if (!check_name(text, s.fields[0]))
        return add(result.errorList2, CompanyMissing{std::string(s.fields[0])});
    if (!check_data(text, s.words))
        return add(result.errorList3, WordsMissing{owned(s.words), missing_words(text, s.words)});
    if (s.fields.size() < 4) return broken_off();
    if (std::optional<StockCodeFault> fault = check_number(text, s.fields[3]))
        return add(result.errorList4, std::move(*fault));
    std::string_view key;
    if (title) {
        key = *title;
    } else {
        s.title.clear();
        append_cell_text(s.title, title_cell);
        key = s.title;
    }
    if (std::optional<std::string_view> abnormal = count_detail(table, key, s.fields[2]))
        add(result.errorList3, AbnormalMark{std::string(*abnormal)});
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
            return StockCodeFault{std::string(code), StockProblem::code_in_text,
                                  std::string(*found)};
        return std::nullopt;
    }
    if (!contains(text, code) && first_code(text))
        return StockCodeFault{std::string(code), StockProblem::not_found, {}};
    if (!code.empty()) {
        const std::optional<std::size_t> length = digit_count(code);
        if (length && (*length < 4 || *length > 6))
            return StockCodeFault{std::string(code), StockProblem::wrong_length, {}};
    }
    return std::nullopt;
}

DetailTable make_detail_table() {
    DetailTable table;
    const std::vector<std::string_view>& titles = category_titles();
    table.entries.reserve(titles.size());
    table.index.reserve(titles.size() * 2);
    for (std::string_view title : titles) {
        table.index.emplace(std::string(title), table.entries.size());
        table.entries.push_back({std::string(title), {}});
    }
    return table;
}

std::optional<std::string_view> count_detail(DetailTable& detailList, std::string_view title,
                                             std::string_view mark) {
    auto it = detailList.index.find(title);
    if (it == detailList.index.end()) {
        it = detailList.index.emplace(std::string(title), detailList.entries.size()).first;
        detailList.entries.push_back({std::string(title), {}});
    }
    const Mark counted = mark_of(mark);
    ++detailList.entries[it->second].counts[counted];
    if (counted == Mark::abnormal) return mark;
    return std::nullopt;
}

namespace {

// What one stretch of the sheet's rows gave: its findings and its counts.
struct PartResult {
    CheckResult found;
    DetailTable table = make_detail_table();
    std::optional<sheet::Error> error;
};

void check_part(sheet::RowReader& reader, PartResult& out) {
    Scratch scratch;
    while (const sheet::Row* row = reader.next()) {
        check_row(*row, out.found, out.table, scratch);
        ++out.found.rows;
    }
    out.error = reader.error();
}

// Adds a later stretch's counts; titles it counted first go after those counted before.
void add_counts(DetailTable& total, const DetailTable& part) {
    for (const DetailEntry& e : part.entries) {
        auto it = total.index.find(e.title);
        if (it == total.index.end()) {
            it = total.index.emplace(e.title, total.entries.size()).first;
            total.entries.push_back({e.title, {}});
        }
        total.entries[it->second].counts += e.counts;
    }
}

}  // namespace

CheckResult mainCheck(const std::filesystem::path& excelName, std::size_t pageNumber,
                      std::size_t parts) {
    auto sheet = open_sheet_parts(excelName, pageNumber, parts);
    if (!sheet) return failure_form(sheet.error(), pageNumber);

    // The stretches of rows are judged side by side; their findings then follow each other in
    // row order.
    std::vector<PartResult> results(sheet->readers.size());
    sheet::run_side_by_side(results.size(),
                            [&](std::size_t k) { check_part(*sheet->readers[k], results[k]); });
    // A sheet found damaged part way gives no result at all rather than part of one.
    for (PartResult& part : results)
        if (part.error) return failure_form(*part.error, pageNumber);

    CheckResult result;
    result.dataInform = {sheet->book->sheet_names(), pageNumber};
    for (auto list : {&CheckResult::errorList1, &CheckResult::errorList2, &CheckResult::errorList3,
                      &CheckResult::errorList4, &CheckResult::errorList5}) {
        result.*list = columns::joined(
            results, [list](PartResult & p) -> auto& { return p.found.*list; });
    }
    DetailTable table = make_detail_table();
    for (const PartResult& part : results) {
        add_counts(table, part.table);
        result.rows += part.found.rows;
    }
    result.detailList = std::move(table.entries);
    return result;
}

}  // namespace checking
