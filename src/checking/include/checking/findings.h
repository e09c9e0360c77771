#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "checking/pieces.h"

// What the full check and the query find in a row, as data: the reports turn it into their lines
// and documents.
namespace checking {

// The workbook's sheets, all of them in workbook order, and the one that was read.
struct SheetNames {
    std::vector<std::string> all;
    std::size_t target = 0;
};

// How a mark is counted. The count table keeps its counters in this order: 正, 中, 负, then
// every other mark, the empty one included.
enum class Mark : std::uint8_t { positive, neutral, negative, abnormal };
Mark mark_of(std::string_view mark);

struct MarkCounts {
    std::uint64_t positive = 0, neutral = 0, negative = 0, abnormal = 0;

    std::uint64_t& operator[](Mark mark);
    std::uint64_t total() const { return positive + neutral + negative + abnormal; }
    MarkCounts& operator+=(const MarkCounts& other);
    bool operator==(const MarkCounts&) const = default;
};

// A finding's texts are views: into the FindingTexts of the result that holds it, or, in a
// finding made by hand, into whatever its maker keeps alive.

// The record does not have the fields the check or the query takes: the record (column E).
struct FormatError {
    std::string_view record;
    Pieces fields() const { return {record, "##"}; }
    bool operator==(const FormatError&) const = default;
};

// The company name does not occur in the news text.
struct CompanyMissing {
    std::string_view company;
    bool operator==(const CompanyMissing&) const = default;
};

// Entity words that do not occur in the news text: the record's entity field, and the news text
// (column D) they were looked for in; missing_words() (full_check.h) gives those missing.
struct WordsMissing {
    std::string_view entity;
    std::string_view news;
    Pieces words() const { return {entity, "&&"}; }
    bool operator==(const WordsMissing&) const = default;
};

// A mark other than 正, 中 and 负 on a row that passed every other check.
struct AbnormalMark {
    std::string_view mark;
    bool operator==(const AbnormalMark&) const = default;
};

enum class StockProblem : std::uint8_t {
    code_in_text,  // the field says 无 (none), yet the text names a code in parentheses
    not_found,     // the code is not in a text that names a code in parentheses
    wrong_length,  // a code of digits only, but not four to six of them
};

// A faulty stock-code field; `found` is the code in the text when the field says 无.
struct StockCodeFault {
    std::string_view code;
    StockProblem problem = StockProblem::not_found;
    std::string_view found;
    bool operator==(const StockCodeFault&) const = default;
};

// The check could not take the row through (a field or a cell it needs is missing or not text):
// column E as it reads.
struct BrokenOff {
    std::string_view record;
    bool operator==(const BrokenOff&) const = default;
};

// A row the query reports for its mark, wanted or abnormal, with its entity field.
struct MarkedRow {
    std::string_view mark;
    std::string_view entity;
    Pieces words() const { return {entity, "&&"}; }
    bool operator==(const MarkedRow&) const = default;
};

struct Finding {
    using What = std::variant<FormatError, CompanyMissing, WordsMissing, AbnormalMark,
                              StockCodeFault, BrokenOff, MarkedRow>;
    std::size_t row = 0;  // 1-based; the header row is row 1
    std::string_view id;  // column A as reports show it
    What what;
    bool operator==(const Finding&) const = default;
};

// Every real workbook's first row is its header, which the check walks and lists like any other
// row; whether a workbook passes is judged on the rows after it.
inline bool on_header_row(const Finding& finding) {
    return finding.row == 1;
}

// A visitor of a finding's details made of one callable per kind:
// std::visit(Overloaded{[](const FormatError&) {...}, ...}, finding.what).
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// clang before 17 deduces an aggregate's template arguments only with a guide.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The kinds by which programs tell findings apart; a query's marked row is of kind mark.
enum class FindingKind : std::uint8_t { format, company, entity, mark, stock, unknown };
inline constexpr std::size_t kFindingKinds = 6;
FindingKind kind_of(const Finding& finding);

// The full check's lists, in the order the check report writes them.
enum class ListKind : std::uint8_t { format, company, entity, stock, unknown };
inline constexpr std::size_t kListKinds = 5;

constexpr std::size_t index(ListKind kind) {
    return static_cast<std::size_t>(kind);
}

// What a list is called wherever it shows, and what it holds.
struct ListInfo {
    ListKind kind;
    std::string_view heading;            // the check report's heading of the list
    std::string_view name;               // its key in the check document; its name after --lists
    std::string_view label;              // its selection in the window
    std::span<const FindingKind> takes;  // the kinds of finding it holds
};

// Every list, in ListKind order. The entity list holds the abnormal marks too.
const std::array<ListInfo, kListKinds>& list_table();
// The list that holds a finding of that kind (a query's marked row is of kind mark too).
ListKind list_of(FindingKind kind);

}  // namespace checking
