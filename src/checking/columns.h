#pragma once

#include <cstddef>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sheet/cell.h"
#include "sheet/rows.h"

// Pieces shared by the full check and the query: reading the columns in use, keeping what a row
// showed after the reader has moved on, and memory running out.
namespace checking::columns {

inline constexpr std::size_t kId = 0;      // A: database ID
inline constexpr std::size_t kNews = 3;    // D: the news text
inline constexpr std::size_t kRecord = 4;  // E: the annotation record
inline constexpr std::size_t kTitle = 6;   // G: the category title

// The cell's text; an empty cell is empty text, any other kind has none.
inline std::optional<std::string_view> text_of(const sheet::Cell& cell) {
    if (cell.kind == sheet::CellKind::Text) return cell.text;
    if (cell.kind == sheet::CellKind::Empty) return std::string_view{};
    return std::nullopt;
}

// The same piece of `kept`, a copy of `whole`, as `piece` is of `whole`: a field of a record
// that the reader's buffer held, in the record as a finding keeps it.
inline std::string_view same_piece(std::string_view piece, std::string_view whole,
                                   std::string_view kept) {
    return kept.substr(static_cast<std::size_t>(piece.data() - whole.data()), piece.size());
}

// run(), or fail() when memory runs out on the way: what the check and the query give then.
template <class Run, class Fail>
auto unless_out_of_memory(Run run, Fail fail) -> decltype(run()) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {  // a size past what an allocation can ask for
    }
    return fail();
}

// Joins what the stretches of a sheet gave, in their order. The first list is taken over whole,
// so that a sheet read in one stretch copies nothing.
template <class Part, class List>
auto joined(std::vector<Part>& parts, List list_of) {
    using Items = std::remove_reference_t<decltype(list_of(parts.front()))>;
    if (parts.empty()) return Items{};
    std::size_t size = 0;
    for (Part& part : parts) size += list_of(part).size();
    Items all = std::move(list_of(parts.front()));
    all.reserve(size);
    for (std::size_t k = 1; k < parts.size(); ++k) {
        Items& from = list_of(parts[k]);
        all.insert(all.end(), std::make_move_iterator(from.begin()),
                   std::make_move_iterator(from.end()));
    }
    return all;
}

}  // namespace checking::columns
