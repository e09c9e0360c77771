#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xls/cell.h"
#include "xls/rows.h"

// Pieces shared by the full check and the query: reading the columns in use and starting the
// lines that name a row.
namespace checking::rows {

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

// Moves the lines of `from` to the end of `to`, for joining what stretches of a sheet gave.
inline void append_moved(std::vector<std::string>& to, std::vector<std::string>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// "数据库编号:\tID\t表格行数:" then the row number, with a TAB before it in the forms that have
// one, and the TAB after it.
std::string start_line(const xls::Cell& id, std::size_t row_number, bool tab_before_row);

}  // namespace checking::rows
