#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "record_stream.h"
#include "sheet/rows.h"
#include "text.h"
#include "workbook_data.h"

namespace xls {

// A stretch of a sheet's records whose cells come in order, and the rows it hands over: parts of
// one sheet can then be read side by side.
struct SheetPart {
    std::uint64_t begin = 0;    // the first record after the sheet's BOF, or a row's first cell
    std::uint64_t end = 0;      // where the next part begins; 0: the sheet's EOF ends this one
    std::size_t first_row = 0;  // the first row it hands over
    std::optional<std::size_t> end_row;  // rows before it are handed over, empty ones too
    std::size_t rows = 0;                // how many rows it hands over; 0: not known
};

// What one look over a sheet's records found: whether its cells come in order and, when they
// do, up to `parts` stretches of about equal size that start at a row's first cell. Checks
// that the sheet ends, that its columns exist and that it does not run into another sheet.
// Throws FormatError.
struct SheetSurvey {
    bool ordered = true;
    std::vector<SheetPart> parts;
};
SheetSurvey survey_sheet(const WorkbookData& wb, std::uint32_t offset, std::size_t parts);

// Walks one worksheet's records and hands over its rows one at a time. Cells in row and column
// order, as every writer lays them out, are handed over as the walk reaches them; a sheet whose
// cells come out of order is gathered first and sorted. Texts are decoded only when their row
// is handed out, into one buffer that every row reuses.
class SheetRows final : public sheet::RowReader {
  public:
    // The whole sheet that starts at `offset`.
    SheetRows(const WorkbookData& wb, std::uint32_t offset);
    // One part of a sheet whose cells come in order.
    SheetRows(const WorkbookData& wb, const SheetPart& part);
    ~SheetRows() override;
    const sheet::Row* next() override;
    const std::optional<sheet::Error>& error() const override { return error_; }
    std::size_t expected_rows() const override { return part_.rows; }

    // Where a cell's text is to be found when its row is handed out.
    enum class Source : std::uint8_t { None, Shared, Label, ByteLabel, String };
    struct Stored {
        std::uint32_t row = 0;
        std::uint16_t column = 0;
        sheet::CellKind kind = sheet::CellKind::Empty;
        Source source = Source::None;
        double number = 0.0;
        std::uint32_t ref = 0;  // shared string index, or the offset of the record holding it
    };

  private:
    void start();
    bool fill();
    void take(const Record& r);
    void gather();
    void materialize();
    void decode(const Stored& cell);
    CodePageDecoder& decoder();

    const WorkbookData& wb_;
    RecordReader records_;
    std::uint32_t offset_ = 0;
    SheetPart part_;
    bool started_ = false;
    bool ended_ = false;
    bool ordered_ = true;
    // Walking the records.
    bool walk_done_ = false;
    bool embedded_ = false;              // inside a chart's BOF..EOF block within the sheet
    std::optional<Stored> formula_;      // a formula whose text comes in the STRING record next
    std::optional<sheet::Error> fault_;  // a damaged record, raised once the rows before it are out
    // Cells read and not yet handed out, in order: those of the last records read, or, for a
    // sheet whose cells come out of order, all of them, sorted.
    std::vector<Stored> pending_;
    std::size_t pending_pos_ = 0;
    // The row being handed out.
    std::vector<Stored> cells_;
    bool have_row_ = false;
    std::size_t next_index_ = 0;
    std::uint32_t row_index_ = 0;
    sheet::Row row_;
    std::vector<sheet::Cell> row_cells_;
    TextBuffer text_;
    struct TextSpan {
        std::uint16_t column;
        std::uint32_t shared;  // the shared string's index, or Cell::kNotShared
        std::size_t begin, end;
    };
    std::vector<TextSpan> spans_;
    std::unique_ptr<CodePageDecoder> decoder_;
    std::optional<sheet::Error> error_;
};

}  // namespace xls
