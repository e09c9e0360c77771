#include <algorithm>
#include <string>

#include "xls/biff.h"
#include "xls/sheet_data.h"
#include "xls/workbook.h"

namespace xls {

void SheetData::add(std::uint32_t row, std::uint32_t column, StoredCell cell) {
    if (column >= kMaxColumns)
        fail("a cell lies in column " + std::to_string(column + 1) + ", beyond the format's " +
             std::to_string(kMaxColumns) + " columns");
    cell.row = row;
    cell.column = static_cast<std::uint16_t>(column);
    if (!cells.empty()) {
        StoredCell& last = cells.back();
        if (last.row == row && last.column == column) {
            last = cell;  // a later record for the same cell wins
            return;
        }
        if (before(cell, last)) sorted = false;
    }
    cells.push_back(cell);
}

void SheetData::finish() {
    if (!sorted) {
        std::stable_sort(cells.begin(), cells.end(), before);
        // Keep the last record written for each position.
        std::vector<StoredCell> unique;
        unique.reserve(cells.size());
        for (const StoredCell& c : cells) {
            if (!unique.empty() && unique.back().row == c.row && unique.back().column == c.column)
                unique.back() = c;
            else
                unique.push_back(c);
        }
        cells.swap(unique);
    }
    if (cells.empty()) return;
    rows = cells.back().row + 1;
    std::size_t widest = 0;
    if (rows <= 2 * cells.size() + 64) {
        row_start.assign(rows + 1, 0);
        for (const StoredCell& c : cells) {
            ++row_start[c.row + 1];
            widest = std::max<std::size_t>(widest, c.column + 1u);
        }
        for (std::size_t r = 0; r < rows; ++r) row_start[r + 1] += row_start[r];
    } else {
        sparse = true;
        row_start.clear();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const StoredCell& c = cells[i];
            if (row_ids.empty() || row_ids.back() != c.row) {
                row_ids.push_back(c.row);
                row_start.push_back(static_cast<std::uint32_t>(i));
            }
            widest = std::max<std::size_t>(widest, c.column + 1u);
        }
        row_start.push_back(static_cast<std::uint32_t>(cells.size()));
    }
    width = widest;
}

std::size_t Sheet::row_count() const {
    return data_->rows;
}
std::size_t Sheet::width() const {
    return data_->width;
}

void Sheet::read_row(std::size_t index, std::vector<Cell>& out) const {
    out.assign(data_->width, Cell{});
    if (index >= row_count()) return;
    const auto [first, last] = data_->cells_of(index);
    for (std::uint32_t i = first; i < last; ++i) {
        const StoredCell& c = data_->cells[i];
        out[c.column] = data_->to_cell(c);
    }
}

std::vector<Cell> Sheet::row(std::size_t index) const {
    std::vector<Cell> out;
    read_row(index, out);
    return out;
}

Cell Sheet::cell(std::size_t row, std::size_t column) const {
    if (row >= row_count()) return {};
    const auto [begin, end] = data_->cells_of(row);
    const auto first = data_->cells.begin() + begin;
    const auto last = data_->cells.begin() + end;
    auto it = std::lower_bound(first, last, column,
                               [](const StoredCell& c, std::size_t col) { return c.column < col; });
    if (it == last || it->column != column) return {};
    return data_->to_cell(*it);
}

}  // namespace xls
