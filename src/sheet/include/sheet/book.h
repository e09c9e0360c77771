#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sheet/result.h"
#include "sheet/rows.h"

namespace sheet {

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

}  // namespace sheet
