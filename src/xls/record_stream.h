#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "text.h"

namespace xls {

constexpr std::uint16_t kContinue = 0x003C;

struct Record {
    std::uint16_t type = 0;
    // Points into the workbook stream, which is one buffer that never moves: valid as long as the
    // stream, however far the reader has moved on.
    std::span<const std::uint8_t> data;
    std::uint64_t offset = 0;  // of the record header in the stream
};

// Walks the BIFF records of a workbook stream held whole in memory. Every record's length is
// checked against the stream before a byte of it is read.
class RecordReader {
  public:
    explicit RecordReader(std::span<const std::uint8_t> stream) : stream_(stream) {}
    // False at the end of the stream.
    bool next(Record& record) {
        const std::size_t size = stream_.size();
        if (position_ > size || size - position_ < 4) return false;
        const std::uint8_t* header = stream_.data() + position_;
        const std::size_t length = static_cast<std::size_t>(header[2] | (header[3] << 8));
        if (size - position_ - 4 < length) runs_past_end();
        record.type = static_cast<std::uint16_t>(header[0] | (header[1] << 8));
        record.offset = position_;
        record.data = {header + 4, length};
        position_ += 4 + length;
        return true;
    }
    // The type of the record that next() would give, or -1 at the end.
    int peek_type() const;
    void seek(std::uint64_t position) { position_ = position; }
    std::uint64_t position() const { return position_; }
    std::uint64_t size() const { return stream_.size(); }
    std::span<const std::uint8_t> stream() const { return stream_; }

  private:
    [[noreturn]] void runs_past_end() const;

    std::span<const std::uint8_t> stream_;
    std::uint64_t position_ = 0;
};

// Asks for the stream's cache lines a few KiB ahead of a walk that moves forward through it,
// each line once. A walk that reads only a header here and there, hundreds of bytes apart (the
// shared strings' headers), otherwise waits on memory at every one: the processor's own
// prefetcher does not follow such strides, and a stream just read is not in the cache.
class LinesAhead {
  public:
    explicit LinesAhead(std::span<const std::uint8_t> stream) : stream_(stream) {}
    // The walk has come to `position`.
    void at(std::size_t position) {
#if defined(__GNUC__) || defined(__clang__)
        const std::size_t end = std::min(stream_.size(), position + kAhead);
        for (next_ = std::max(next_, position); next_ < end; next_ += kLine)
            __builtin_prefetch(stream_.data() + next_);
#else
        (void)position;
#endif
    }

  private:
    static constexpr std::size_t kLine = 64;
    static constexpr std::size_t kAhead = 4096;
    std::span<const std::uint8_t> stream_;
    std::size_t next_ = 0;
};

// Reads one logical record: a record's data followed by the data of the CONTINUE records after
// it. Fixed-size fields run straight on across a boundary; string characters do not: a string
// that continues restarts with its own option byte, which may switch between 8-bit and UTF-16.
class ContinuedReader {
  public:
    ContinuedReader(RecordReader& records, std::span<const std::uint8_t> first, const char* what)
        : records_(records), segment_(first), what_(what) {}

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    void skip(std::uint64_t n);
    // cch characters of a string whose option byte said `high_byte`, appended as UTF-8.
    void chars(std::size_t cch, bool high_byte, Utf16Appender& out);
    // The same, only stepped over.
    void skip_chars(std::size_t cch, bool high_byte);
    // Bytes left in this record; those of the CONTINUE records that follow are not counted.
    std::size_t left_in_segment() const { return segment_.size() - pos_; }
    std::span<const std::uint8_t> rest_of_segment() const { return segment_.subspan(pos_); }
    // Moves past records that are used up; true when nothing is left.
    bool at_end();
    // Where the next byte lies in the stream.
    std::uint64_t offset() const {
        return static_cast<std::uint64_t>(segment_.data() - records_.stream().data()) + pos_;
    }

  private:
    bool next_segment();
    [[noreturn]] void runs_past(std::uint64_t need);
    template <class Take>
    void each_run(std::size_t cch, bool high_byte, Take&& take);

    RecordReader& records_;
    std::span<const std::uint8_t> segment_;
    std::size_t pos_ = 0;
    const char* what_;
};

inline std::uint16_t get_u16(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}
inline std::uint32_t get_u32(std::span<const std::uint8_t> d, std::size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) |
           (static_cast<std::uint32_t>(d[at + 3]) << 24);
}
double get_f64(std::span<const std::uint8_t> d, std::size_t at);

}  // namespace xls
