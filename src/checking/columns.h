#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sheet/cell.h"
#include "sheet/rows.h"

// Pieces shared by the full check and the query: reading the columns in use and keeping what a
// row showed after the reader has moved on.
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

// Copies of pieces that point into the reader's buffer, which the next row reuses.
inline std::vector<std::string> owned(std::span<const std::string_view> pieces) {
    return {pieces.begin(), pieces.end()};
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
