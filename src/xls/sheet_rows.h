#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "xls/record_stream.h"
#include "xls/rows.h"
#include "xls/text.h"
#include "xls/workbook_data.h"

namespace xls {

// Walks one worksheet's records and hands over its rows one at a time. Cells in row and column
// order, as every writer lays them out, are handed over as the walk reaches them; a sheet whose
// cells come out of order is gathered first and sorted. Texts are decoded only when their row
// is handed out, into one buffer that every row reuses.
class SheetRows final : public RowReader {
  public:
    SheetRows(const WorkbookData& wb, std::uint32_t offset);
    ~SheetRows() override;
    const Row* next() override;
    const std::optional<Error>& error() const override { return error_; }

    // Where a cell's text is to be found when its row is handed out.
    enum class Source : std::uint8_t { None, Shared, Label, ByteLabel, String };
    struct Stored {
        std::uint32_t row = 0;
        std::uint16_t column = 0;
        CellKind kind = CellKind::Empty;
        Source source = Source::None;
        double number = 0.0;
        std::uint32_t ref = 0;  // shared string index, or the offset of the record holding it
    };

  private:
    void start();
    bool next_cell(Stored& cell);
    bool pull(Stored& cell);
    void take(const Record& r);
    void gather();
    void materialize();
    void decode(const Stored& cell);
    CodePageDecoder& decoder();

    const WorkbookData& wb_;
    RecordReader records_;
    std::uint32_t offset_;
    bool started_ = false;
    bool ended_ = false;
    bool ordered_ = true;
    // Walking the records.
    bool walk_done_ = false;
    bool embedded_ = false;        // inside a chart's BOF..EOF block within the sheet
    std::optional<Stored> formula_;  // a formula whose text comes in the STRING record next
    std::vector<Stored> queue_;      // cells of the last record, not yet taken
    std::size_t queue_pos_ = 0;
    // Out of order: every cell, sorted.
    std::vector<Stored> all_;
    std::size_t all_pos_ = 0;
    // The row being handed out, and the first cell of the row after it.
    std::vector<Stored> cells_;
    std::optional<Stored> lookahead_;
    bool have_row_ = false;
    std::size_t next_index_ = 0;
    std::uint32_t row_index_ = 0;
    Row row_;
    std::vector<Cell> row_cells_;
    TextArena text_;
    struct TextSpan {
        std::uint16_t column;
        std::size_t begin, end;
    };
    std::vector<TextSpan> spans_;
    std::unique_ptr<CodePageDecoder> decoder_;
    std::optional<Error> error_;
};

}  // namespace xls
