#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "part_stream.h"
#include "shared_strings.h"
#include "sheet/rows.h"
#include "xml_reader.h"

namespace xlsx {

// Texts of the current row that are not shared strings, in blocks that never move, so a view
// handed out stays valid while more texts are added.
class TextBlocks {
  public:
    std::string_view store(std::string_view text);
    void clear();

  private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<std::size_t> sizes_;
    std::size_t block_ = 0;  // the block being filled
    std::size_t used_ = 0;   // bytes used in it
};

// The rows of one worksheet part, parsed as next() asks for them.
//
// Rows must go forward: a <row> whose number is not above the one before is damage (so the same
// row twice is too). Cells of a row may come in any order; a later cell for the same column
// wins. A row holding no value is handed out only as one of the empty rows before a later row
// that holds one.
class SheetRowReader final : public sheet::RowReader {
  public:
    SheetRowReader(const ZipEntry& part, const SharedStringTable& strings, bool date1904);
    const sheet::Row* next() override;
    const std::optional<sheet::Error>& error() const override { return error_; }

  private:
    // Stops the reading for `error`, or for the shared strings' damage if they have any.
    void fail_with(sheet::Error error);
    bool read_row();
    bool find_sheet_data();
    void read_cell(std::size_t row_number, std::size_t& column);
    bool read_value(std::string& out);
    bool read_inline(std::string& out);
    sheet::Cell make_cell(std::string_view type, bool has_value, std::string_view value,
                          std::size_t row_number, std::size_t column);
    std::string_view stored_text(std::string_view text, std::size_t row_number, std::size_t column);
    [[noreturn]] void bad_cell(std::size_t row_number, std::size_t column,
                               const std::string& what) const;
    // The cell's text passes sheet::kMaxCellCharacters: the workbook is too large.
    [[noreturn]] void too_long(std::size_t row_number, std::size_t column,
                               const std::string& shared = {}) const;

    PartStream stream_;
    XmlReader xml_;
    const SharedStringTable& strings_;
    bool date1904_;

    std::size_t sheet_data_depth_ = 0;  // 0 until <sheetData> has been found
    bool finished_ = false;
    std::size_t last_row_number_ = 0;  // 1-based number of the last <row> read
    std::size_t next_index_ = 0;       // index of the row next() hands out next
    bool pending_ = false;             // cells_ holds a row not yet handed out

    std::vector<sheet::Cell> cells_;
    std::size_t width_ = 0;
    TextBlocks arena_;
    std::string value_, decoded_;
    sheet::Row row_, empty_row_;
    std::optional<sheet::Error> error_;
};

}  // namespace xlsx
