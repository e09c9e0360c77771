#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "record_stream.h"
#include "sheet/large_buffer.h"
#include "text.h"

namespace xls {

// The shared string table (the SST record), kept as the places in the workbook stream where its
// strings start: a string is decoded only when a row that uses it is handed out, into that row's
// buffer. Decoding the whole table at open would take half as much memory again as the file,
// filled once and thrown away.
class SstIndex {
  public:
    // Walks the SST record `first` and the CONTINUE records after it (`records` stands just past
    // the SST record), checking every string and noting where it starts.
    void read(RecordReader& records, std::span<const std::uint8_t> first);
    std::size_t count() const { return places_.size(); }
    // Appends string i, which must be below count(), as UTF-8.
    void decode(std::span<const std::uint8_t> stream, std::size_t i, TextBuffer& out) const;

  private:
    struct Place {
        std::uint32_t start;    // stream offset of the string's character count
        std::uint32_t segment;  // the record it starts in, an index into segment_ends_
    };
    sheet::LargeArray<Place> places_;
    std::vector<std::uint32_t> segment_ends_;  // where the SST's records end, in stream order
};

}  // namespace xls
