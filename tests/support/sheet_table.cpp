/*
 * Copies one sheet from the row reader into strings and numbers the table owns, returning either
 * the whole table or the first error, so that lookups by row and column need no reader.
 */
#include "support/sheet_table.h"

#include <algorithm>

namespace testsupport {

sheet::Cell SheetTable::cell(std::size_t row, std::size_t column) const {
    if (row >= rows_.size() || column >= rows_[row].size()) return {};
    const Kept& k = rows_[row][column];
    return sheet::Cell{
        k.kind, sheet::Cell::kNotShared, k.number,
        k.kind == sheet::CellKind::Text ? std::string_view(k.text) : std::string_view{}};
}

std::vector<sheet::Cell> SheetTable::row(std::size_t index) const {
    std::vector<sheet::Cell> out;
    for (std::size_t c = 0; c < width_; ++c) out.push_back(cell(index, c));
    return out;
}

sheet::Result<SheetTable> read_sheet(const sheet::Book& book, std::size_t index) {
    auto rows = book.rows(index);
    if (!rows) return rows.error();
    SheetTable table;
    while (const sheet::Row* row = (*rows)->next()) {
        if (row->index != table.rows_.size())
            return sheet::Error{sheet::ErrorKind::Damaged, "rows handed over out of order"};
        std::vector<SheetTable::Kept> kept;
        for (const sheet::Cell& c : row->cells)
            kept.push_back({c.kind, c.number, std::string(c.text)});
        // The longest row sets the width: rows of 2, 5 and 3 cells give 5, and row() fills the
        // shorter ones up with empty cells.
        table.width_ = std::max(table.width_, kept.size());
        table.rows_.push_back(std::move(kept));
    }
    if ((*rows)->error()) return *(*rows)->error();
    return table;
}

}  // namespace testsupport
