#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sheet/book.h"
#include "sheet/large_buffer.h"
#include "sheet/result.h"

namespace xlsx {

class ZipArchive;
class SharedStringTable;

// A zipped XML workbook (.xlsx, .xlsm; Transitional or Strict). Open reads the file into memory,
// its workbook part and relationships; the shared strings and a sheet's part are inflated and
// parsed only as its rows are read, and damaged shared strings refuse the sheet's rows.
class XlsxWorkbook final : public sheet::Book {
  public:
    static sheet::Result<std::unique_ptr<XlsxWorkbook>> open(const std::filesystem::path& path);
    // The same from bytes already in memory (tests, fuzzing); they are copied.
    static sheet::Result<std::unique_ptr<XlsxWorkbook>> from_bytes(
        std::span<const std::uint8_t> bytes);

    ~XlsxWorkbook() override;
    const std::vector<std::string>& sheet_names() const override { return names_; }
    sheet::Result<std::unique_ptr<sheet::RowReader>> rows(std::size_t index) const override;

    // Bytes of decoded text in the shared string table.
    std::size_t shared_text_bytes() const;

  private:
    explicit XlsxWorkbook(sheet::LargeBuffer bytes);
    static sheet::Result<std::unique_ptr<XlsxWorkbook>> read(sheet::LargeBuffer bytes);
    void load();
    sheet::Result<std::unique_ptr<sheet::RowReader>> sheet_rows(std::size_t index) const;

    sheet::LargeBuffer bytes_;
    std::unique_ptr<ZipArchive> zip_;
    std::unique_ptr<SharedStringTable> strings_;
    std::vector<std::string> names_;
    std::vector<std::string> parts_;  // the part of each worksheet
    // Why a sheet cannot be read though it is listed (its relationship is missing); empty when
    // it can. The other sheets read all the same.
    std::vector<std::string> problems_;
    bool date1904_ = false;
};

}  // namespace xlsx
