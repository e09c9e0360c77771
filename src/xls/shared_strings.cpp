#include "xls/shared_strings.h"

#include <algorithm>
#include <string>

#include "xls/format_error.h"

namespace xls {

namespace {

// One string's header: character count, option byte, and the sizes of the formatting runs and
// the phonetic block that follow its characters.
struct StringHeader {
    std::uint16_t cch;
    bool high_byte;
    std::uint16_t runs;
    std::uint32_t phonetic;
};

StringHeader read_header(ContinuedReader& r) {
    StringHeader h{};
    h.cch = r.u16();
    const std::uint8_t flags = r.u8();
    h.high_byte = (flags & 0x01) != 0;
    h.runs = (flags & 0x08) ? r.u16() : 0;
    h.phonetic = (flags & 0x04) ? r.u32() : 0;
    return h;
}

}  // namespace

void SharedStrings::read(RecordReader& records, std::span<const std::uint8_t> first) {
    const std::span<const std::uint8_t> stream = records.stream();
    const auto end_of = [&](std::span<const std::uint8_t> data) {
        return static_cast<std::uint32_t>(data.data() + data.size() - stream.data());
    };
    // Where each of the table's records ends, so that a string can later be found again.
    segment_ends_.push_back(end_of(first));
    std::uint64_t room = first.size();
    {
        RecordReader ahead = records;
        Record r;
        while (ahead.peek_type() == kContinue && ahead.next(r)) {
            segment_ends_.push_back(end_of(r.data));
            room += r.data.size();
        }
    }
    ContinuedReader r(records, first, "SST string");
    r.u32();  // total references, not needed
    const std::uint32_t unique = r.u32();
    // Each string takes at least three bytes, so a larger count cannot be true.
    if (unique > room / 3)
        fail("the SST claims " + std::to_string(unique) +
             " strings, more than its records can hold");
    starts_.reserve(unique);
    for (std::uint32_t i = 0; i < unique; ++i) {
        if (r.at_end())
            fail("the SST claims " + std::to_string(unique) + " strings but holds only " +
                 std::to_string(i));
        starts_.push_back(static_cast<std::uint32_t>(r.offset()));
        const StringHeader h = read_header(r);
        r.skip_chars(h.cch, h.high_byte);
        r.skip(std::uint64_t{h.runs} * 4);
        r.skip(h.phonetic);
    }
}

void SharedStrings::decode(std::span<const std::uint8_t> stream, std::size_t i,
                           TextArena& out) const {
    const std::uint32_t start = starts_[i];
    // The record the string starts in is the first that ends after its start.
    const auto end = std::upper_bound(segment_ends_.begin(), segment_ends_.end(), start);
    if (end == segment_ends_.end()) fail("a shared string lies outside its table");
    RecordReader records(stream);
    records.seek(*end);
    ContinuedReader r(records, stream.subspan(start, *end - start), "SST string");
    const StringHeader h = read_header(r);
    Utf16Appender appender(out);
    r.chars(h.cch, h.high_byte, appender);
    appender.finish();
}

}  // namespace xls
