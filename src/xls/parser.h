#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "xls/compound_file.h"
#include "xls/record_stream.h"
#include "xls/sheet_data.h"
#include "xls/text.h"
#include "xls/workbook.h"

namespace xls {

struct BoundSheet {
    std::uint32_t offset;
    bool worksheet;
    std::vector<std::uint8_t> raw_name;  // decoded once the code page is known
    bool name_utf16;
};

// Reads the records of one workbook stream: the globals, then each worksheet's substream.
class Parser {
  public:
    Parser(StreamReader& stream, int biff) : stream_(stream), records_(stream), biff_(biff) {}

    void parse_globals();
    // Reads the worksheets; a sheet whose substream turns out to be no worksheet is dropped.
    std::vector<Result<Sheet>> parse_sheets();
    // Called after parse_sheets().
    std::vector<std::string> sheet_names();

  private:
    void read_bound_sheet(std::span<const std::uint8_t> d);
    void read_sst(std::span<const std::uint8_t> d);
    std::shared_ptr<SheetData> parse_sheet(const BoundSheet& sheet);
    bool read_cell_record(SheetData& s, const Record& r);
    CodePageDecoder& decoder();

    // Sheet parsing.
    void read_text_cell(SheetData& s, std::span<const std::uint8_t> d, const char* what);
    void read_byte_label(SheetData& s, std::span<const std::uint8_t> d);
    void add_local_text(SheetData& s, std::uint32_t row, std::uint32_t column, std::size_t start);
    void append_xl_string(TextArena& out, ContinuedReader& r);
    void read_string_record(std::span<const std::uint8_t> d, TextArena& out);

    StreamReader& stream_;
    RecordReader records_;
    int biff_;
    int code_page_ = 0;
    std::unique_ptr<CodePageDecoder> decoder_;
    std::vector<BoundSheet> bound_;
    std::shared_ptr<SharedStrings> shared_ = std::make_shared<SharedStrings>();
    std::optional<std::size_t> pending_string_;  // FORMULA whose text comes in a STRING record
    std::uint64_t budget_ = 0;                   // stream bytes that sheet parsing may still read
};

}  // namespace xls
