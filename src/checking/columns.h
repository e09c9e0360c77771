#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xls/cell.h"
#include "xls/rows.h"

// Pieces shared by the full check and the query: reading the columns in use and keeping what a
// row showed after the reader has moved on.
namespace checking::columns {

inline constexpr std::size_t kId = 0;      // A: database ID
inline constexpr std::size_t kNews = 3;    // D: the news text
inline constexpr std::size_t kRecord = 4;  // E: the annotation record
inline constexpr std::size_t kTitle = 6;   // G: the category title

// The cell's text; an empty cell is empty text, any other kind has none.
inline std::optional<std::string_view> text_of(const xls::Cell& cell) {
    if (cell.kind == xls::CellKind::Text) return cell.text;
    if (cell.kind == xls::CellKind::Empty) return std::string_view{};
    return std::nullopt;
}

// Copies of pieces that point into the reader's buffer, which the next row reuses.
inline std::vector<std::string> owned(std::span<const std::string_view> pieces) {
    return {pieces.begin(), pieces.end()};
}

// Moves the items of `from` to the end of `to`, for joining what stretches of a sheet gave.
template <class T>
void append_moved(std::vector<T>& to, std::vector<T>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace checking::columns
