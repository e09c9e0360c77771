#pragma once

// How a worksheet's cells are kept once read: one sorted array of small cells, their texts in
// two arenas (the workbook's shared strings and the sheet's own).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "xls/cell.h"
#include "xls/format_error.h"
#include "xls/text.h"

namespace xls {

// The shared string table: all strings in one arena, string i spanning offsets[i]..offsets[i+1].
struct SharedStrings {
    TextArena arena;
    std::vector<std::uint32_t> offsets{0};

    std::size_t count() const { return offsets.size() - 1; }
    void close_string() {
        if (arena.size() > UINT32_MAX) fail("the shared strings exceed 4 GiB");
        offsets.push_back(static_cast<std::uint32_t>(arena.size()));
    }
};

enum class Store : std::uint8_t { Shared, Local };

struct TextRef {
    std::uint32_t offset;
    std::uint32_t length;
};

struct StoredCell {
    std::uint32_t row;
    std::uint16_t column;
    CellKind kind;
    Store store;  // which arena a text lives in
    union {
        double number;
        TextRef text;
    };
};

inline bool before(const StoredCell& a, const StoredCell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

struct SheetData {
    std::shared_ptr<const SharedStrings> shared;
    TextArena local;
    std::vector<StoredCell> cells;  // sorted by row, then column; one per position
    std::size_t rows = 0;
    std::size_t width = 0;
    // Where each row's cells lie. Dense: row r's are row_start[r]..row_start[r+1]. Sparse, for a
    // sheet whose rows are mostly empty (one far cell must not cost a table of 65,536 rows):
    // only the rows listed in row_ids hold cells, row_ids[i]'s being row_start[i]..row_start[i+1].
    std::vector<std::uint32_t> row_start{0};
    std::vector<std::uint32_t> row_ids;
    bool sparse = false;
    bool sorted = true;  // cells came in row and column order

    // Records a cell read from the sheet; a later record for the same position wins.
    void add(std::uint32_t row, std::uint32_t column, StoredCell cell);
    // Sorts the cells if they came out of order and builds the row index.
    void finish();

    std::pair<std::uint32_t, std::uint32_t> cells_of(std::size_t row) const {
        if (!sparse) return {row_start[row], row_start[row + 1]};
        const auto it = std::lower_bound(row_ids.begin(), row_ids.end(), row);
        if (it == row_ids.end() || *it != row) return {0, 0};
        const auto i = static_cast<std::size_t>(it - row_ids.begin());
        return {row_start[i], row_start[i + 1]};
    }

    Cell to_cell(const StoredCell& c) const {
        switch (c.kind) {
            case CellKind::Text: {
                const TextArena& a = c.store == Store::Shared ? shared->arena : local;
                return Cell::make_text(a.view(c.text.offset, c.text.length));
            }
            case CellKind::Number:
            case CellKind::Boolean:
            case CellKind::Error:
                return Cell{c.kind, c.number, {}};
            case CellKind::Empty:
                break;
        }
        return {};
    }
};

}  // namespace xls
