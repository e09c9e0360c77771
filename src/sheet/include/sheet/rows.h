#pragma once

// The one way the checks read a sheet, whichever format the workbook is in: rows handed over one
// at a time, in order, so that no reader has to build a whole sheet in memory.

#include <cstddef>
#include <optional>
#include <span>

#include "sheet/cell.h"
#include "sheet/result.h"

namespace sheet {

// One row of a sheet. `cells` runs from column 0 to the row's last cell that holds a value;
// columns without a value in between are Empty. Texts point into the reader's own buffer and
// stay valid until the reader moves to the next row.
struct Row {
    std::size_t index = 0;  // 0-based: the row number that reports show is index + 1
    std::span<const Cell> cells;

    // A column beyond the row's cells reads as an empty cell.
    const Cell& operator[](std::size_t column) const {
        static const Cell empty;
        return column < cells.size() ? cells[column] : empty;
    }
};

// Hands over a sheet's rows in order: every row from index 0 to the last row that holds a value,
// the rows without any value between them as empty rows. The sheet's row count is therefore one
// more than the index of its last row holding a value, as in every spreadsheet program.
class RowReader {
  public:
    virtual ~RowReader() = default;
    // The next row; nullptr after the last row, or when the sheet turns out to be damaged part
    // way: then error() says why, and no further row comes.
    virtual const Row* next() = 0;
    virtual const std::optional<Error>& error() const = 0;
    // How many rows it will hand over when the reader knows up front, else 0: a hint for sizing
    // what is kept per row, never a promise (a damaged sheet stops sooner).
    virtual std::size_t expected_rows() const { return 0; }
};

}  // namespace sheet
