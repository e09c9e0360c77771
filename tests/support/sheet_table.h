#pragma once

// A whole sheet read through the row interface and kept, for tests that look at cells by place.

#include <cstddef>
#include <string>
#include <vector>

#include "sheet/book.h"
#include "sheet/cell.h"
#include "sheet/result.h"

namespace testsupport {

class SheetTable {
  public:
    // As a spreadsheet program counts them: one past the last row and column holding a value.
    std::size_t row_count() const { return rows_.size(); }
    std::size_t width() const { return width_; }
    // Anything outside the sheet reads as an empty cell. Texts point into the table.
    sheet::Cell cell(std::size_t row, std::size_t column) const;
    // Exactly width() cells.
    std::vector<sheet::Cell> row(std::size_t index) const;

  private:
    struct Kept {
        sheet::CellKind kind = sheet::CellKind::Empty;
        double number = 0.0;
        std::string text;
    };
    std::vector<std::vector<Kept>> rows_;
    std::size_t width_ = 0;
    friend sheet::Result<SheetTable> read_sheet(const sheet::Book& book, std::size_t index);
};

// Every row of sheet `index`, or why it could not be read (at open or part way).
sheet::Result<SheetTable> read_sheet(const sheet::Book& book, std::size_t index);

}  // namespace testsupport
