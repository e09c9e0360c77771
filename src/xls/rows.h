#pragma once

// The one way the checks read a sheet, whichever format the workbook is in: rows handed over one
// at a time, in order, so that no reader has to build a whole sheet in memory.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "xls/cell.h"
#include "xls/result.h"

namespace xls {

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
};

// A workbook of either format, as the checks read it.
class Book {
  public:
    virtual ~Book() = default;
    // Names of the worksheets in workbook order (chart and other non-worksheet sheets left out).
    virtual const std::vector<std::string>& sheet_names() const = 0;
    // The rows of worksheet `index` (0 is the first). The reader borrows from the book, which
    // must outlive it.
    virtual Result<std::unique_ptr<RowReader>> rows(std::size_t index) const = 0;
    // The same rows as up to `parts` readers of consecutive stretches of the sheet, to be read
    // side by side: the first hands over rows from index 0, each next one from the row where the
    // one before it stops. A sheet that cannot be cut comes as one reader.
    virtual Result<std::vector<std::unique_ptr<RowReader>>> row_parts(std::size_t index,
                                                                      std::size_t parts) const {
        (void)parts;
        auto whole = rows(index);
        if (!whole) return whole.error();
        std::vector<std::unique_ptr<RowReader>> one;
        one.push_back(std::move(*whole));
        return one;
    }
};

}  // namespace xls
