#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sheet/book.h"
#include "sheet/cell.h"
#include "sheet/result.h"

namespace xls {

struct WorkbookData;

// A legacy .xls workbook (BIFF5/7 "Book" or BIFF8 "Workbook" stream in a compound file). Opening
// reads the workbook stream into memory whole and closes the file; the globals (sheet list,
// shared strings) are read then, each sheet's cells only as its rows are asked for.
class XlsWorkbook final : public sheet::Book {
  public:
    static sheet::Result<XlsWorkbook> open(const std::filesystem::path& path);
    // The same from bytes already in memory (tests, fuzzing).
    static sheet::Result<XlsWorkbook> from_bytes(std::span<const std::uint8_t> bytes);

    XlsWorkbook(XlsWorkbook&&) noexcept;
    XlsWorkbook& operator=(XlsWorkbook&&) noexcept;
    ~XlsWorkbook() override;

    // Names of the worksheets in workbook order (chart, macro, module and dialog sheets are not
    // sheets).
    const std::vector<std::string>& sheet_names() const override { return names_; }
    std::size_t sheet_count() const { return names_.size(); }
    sheet::Result<std::unique_ptr<sheet::RowReader>> rows(std::size_t index) const override;
    sheet::Result<std::vector<std::unique_ptr<sheet::RowReader>>> row_parts(
        std::size_t index, std::size_t parts) const override;
    // 8 for BIFF8, 5 for BIFF5/BIFF7.
    int biff_version() const;

  private:
    XlsWorkbook();
    friend struct WorkbookBuilder;

    std::unique_ptr<WorkbookData> data_;
    std::vector<std::string> names_;
};

}  // namespace xls
