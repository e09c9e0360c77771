#include "record_stream.h"

#include <algorithm>
#include <bit>

#include "sheet/format_error.h"

namespace xls {

double get_f64(std::span<const std::uint8_t> d, std::size_t at) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | d[at + static_cast<std::size_t>(i)];
    return std::bit_cast<double>(bits);
}

void RecordReader::runs_past_end() const {
    const auto header = stream_.subspan(static_cast<std::size_t>(position_), 4);
    sheet::fail("record " + std::to_string(get_u16(header, 0)) + " at offset " +
                std::to_string(position_) + " runs past the end of the stream: need " +
                std::to_string(get_u16(header, 2)) + " bytes, " +
                std::to_string(stream_.size() - position_ - 4) + " left");
}

int RecordReader::peek_type() const {
    if (position_ > stream_.size() || stream_.size() - position_ < 4) return -1;
    return get_u16(stream_, static_cast<std::size_t>(position_));
}

bool ContinuedReader::next_segment() {
    if (records_.peek_type() != kContinue) return false;
    Record r;
    records_.next(r);
    segment_ = r.data;
    pos_ = 0;
    return true;
}

void ContinuedReader::runs_past(std::uint64_t need) {
    sheet::fail(std::string(what_) + " runs past its record: need " + std::to_string(need) +
                " bytes, " + std::to_string(left_in_segment()) + " left");
}

bool ContinuedReader::at_end() {
    while (left_in_segment() == 0)
        if (!next_segment()) return true;
    return false;
}

std::uint8_t ContinuedReader::u8() {
    // A CONTINUE record may be empty; step over it.
    while (left_in_segment() == 0)
        if (!next_segment()) runs_past(1);
    return segment_[pos_++];
}

std::uint16_t ContinuedReader::u16() {
    if (left_in_segment() >= 2) {
        const auto v = get_u16(segment_, pos_);
        pos_ += 2;
        return v;
    }
    const std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
}

std::uint32_t ContinuedReader::u32() {
    if (left_in_segment() >= 4) {
        const auto v = get_u32(segment_, pos_);
        pos_ += 4;
        return v;
    }
    const std::uint32_t lo = u16();
    return lo | (std::uint32_t{u16()} << 16);
}

void ContinuedReader::skip(std::uint64_t n) {
    while (n > 0) {
        if (left_in_segment() == 0 && !next_segment()) runs_past(n);
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(n, left_in_segment()));
        pos_ += take;
        n -= take;
    }
}

template <class Take>
void ContinuedReader::each_run(std::size_t cch, bool high_byte, Take&& take_run) {
    while (cch > 0) {
        if (left_in_segment() == 0) {
            if (!next_segment()) runs_past(cch * (high_byte ? 2 : 1));
            // A string continued in a new record restarts with its option byte.
            high_byte = (u8() & 0x01) != 0;
            continue;
        }
        const std::size_t unit = high_byte ? 2 : 1;
        const std::size_t take = std::min(cch, left_in_segment() / unit);
        if (take == 0) sheet::fail(std::string(what_) + " splits a character across records");
        take_run(segment_.data() + pos_, take, high_byte);
        pos_ += take * unit;
        cch -= take;
    }
}

void ContinuedReader::chars(std::size_t cch, bool high_byte, Utf16Appender& out) {
    each_run(cch, high_byte, [&](const std::uint8_t* p, std::size_t n, bool high) {
        if (high)
            out.utf16le(p, n);
        else
            out.latin1(p, n);
    });
}

void ContinuedReader::skip_chars(std::size_t cch, bool high_byte) {
    each_run(cch, high_byte, [](const std::uint8_t*, std::size_t, bool) {});
}

}  // namespace xls
