#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "xls/cell.h"
#include "xls/result.h"

namespace xls {

struct SheetData;

// One worksheet, fully read into memory. Cheap to copy: copies share the cells.
class Sheet {
  public:
    // 1 + the highest row index holding a value cell; 0 for an empty sheet.
    std::size_t row_count() const;
    // 1 + the highest column index holding a value cell in any row.
    std::size_t width() const;
    // The row's cells, exactly width() of them; cells the row lacks read as empty.
    std::vector<Cell> row(std::size_t index) const;
    // Same, into a caller's vector so a loop over rows reuses one allocation.
    void read_row(std::size_t index, std::vector<Cell>& out) const;
    // One cell; anything outside the sheet reads as empty.
    Cell cell(std::size_t row, std::size_t column) const;

    explicit Sheet(std::shared_ptr<const SheetData> data) : data_(std::move(data)) {}

  private:
    std::shared_ptr<const SheetData> data_;
};

// A legacy .xls workbook (BIFF5/7 "Book" or BIFF8 "Workbook" stream in a compound file).
// Everything is read at open; no file handle is held afterwards.
class Workbook {
  public:
    static Result<Workbook> open(const std::filesystem::path& path);
    // The same from bytes already in memory (tests, fuzzing).
    static Result<Workbook> from_bytes(std::span<const std::uint8_t> bytes);

    // Names of the worksheets in workbook order (chart, macro and module sheets are not sheets).
    const std::vector<std::string>& sheet_names() const { return names_; }
    std::size_t sheet_count() const { return names_.size(); }
    Result<Sheet> sheet(std::size_t index) const;
    // 8 for BIFF8, 5 for BIFF5/BIFF7.
    int biff_version() const { return biff_version_; }

  private:
    std::vector<std::string> names_;
    std::vector<Result<Sheet>> sheets_;
    int biff_version_ = 8;
    friend struct WorkbookBuilder;
};

}  // namespace xls
