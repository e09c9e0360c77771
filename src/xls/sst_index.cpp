#include "sst_index.h"

#include <algorithm>
#include <optional>
#include <string>

#include "sheet/format_error.h"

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

// A string that lies whole in `bytes`, which begin at its character count: where its
// characters start and how many bytes it takes in all, runs and phonetic block included.
// Nothing when it goes on into the next record.
struct WholeString {
    std::size_t chars_at, cch, size;
    bool high_byte;
};

std::optional<WholeString> whole_string(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 3) return std::nullopt;
    const std::size_t cch = get_u16(bytes, 0);
    const std::uint8_t flags = bytes[2];
    const bool runs = (flags & 0x08) != 0, phonetic = (flags & 0x04) != 0;
    const std::size_t header = 3 + (runs ? 2 : 0) + (phonetic ? 4 : 0);
    if (bytes.size() < header) return std::nullopt;
    const bool high_byte = (flags & 0x01) != 0;
    const std::uint64_t size = header + std::uint64_t{cch} * (high_byte ? 2 : 1) +
                               (runs ? std::uint64_t{get_u16(bytes, 3)} * 4 : 0) +
                               (phonetic ? get_u32(bytes, runs ? 5 : 3) : 0);
    if (size > bytes.size()) return std::nullopt;
    return WholeString{header, cch, static_cast<std::size_t>(size), high_byte};
}

}  // namespace

void SstIndex::read(RecordReader& records, std::span<const std::uint8_t> first) {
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
    // The count of strings is a hint: Excel reads a table that holds fewer, so the strings end
    // where the records do, and a cell that uses one past them is the damage. Each string takes
    // at least three bytes, so the records bound what is made room for.
    const std::uint64_t unique = std::min<std::uint64_t>(r.u32(), room / 3);
    places_ = sheet::LargeArray<Place>(static_cast<std::size_t>(unique));
    std::uint32_t segment = 0;
    for (std::uint64_t i = 0; i < unique && !r.at_end(); ++i) {
        const auto start = static_cast<std::uint32_t>(r.offset());
        while (segment < segment_ends_.size() && segment_ends_[segment] <= start) ++segment;
        if (segment == segment_ends_.size()) sheet::fail("a shared string lies outside its table");
        places_.push_back({start, segment});
        if (const auto whole = whole_string(r.rest_of_segment())) {
            r.skip(whole->size);
            continue;
        }
        const StringHeader h = read_header(r);
        r.skip_chars(h.cch, h.high_byte);
        r.skip(std::uint64_t{h.runs} * 4);
        r.skip(h.phonetic);
    }
}

void SstIndex::decode(std::span<const std::uint8_t> stream, std::size_t i, TextBuffer& out) const {
    const Place place = places_[i];
    const std::uint32_t end = segment_ends_[place.segment];
    // Most strings lie whole in one record: then they are read straight from it.
    const std::size_t available = end - place.start;
    if (const auto whole = whole_string(stream.subspan(place.start, available))) {
        const std::uint8_t* chars = stream.data() + place.start + whole->chars_at;
        Utf16Appender appender(out);
        if (whole->high_byte)
            appender.utf16le(chars, whole->cch);
        else
            appender.latin1(chars, whole->cch);
        appender.finish();
        return;
    }
    RecordReader records(stream);
    records.seek(end);
    ContinuedReader r(records, stream.subspan(place.start, available), "SST string");
    const StringHeader h = read_header(r);
    Utf16Appender appender(out);
    r.chars(h.cch, h.high_byte, appender);
    appender.finish();
}

}  // namespace xls
