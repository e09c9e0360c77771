#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sheet/large_buffer.h"
#include "sheet/result.h"
#include "zip_archive.h"

namespace xlsx {

// The shared string table. Cells refer to it by index, so it is read on only as far as the cells
// read so far need: spreadsheet programs put a text in the table where a cell first shows it,
// so a sheet is parsed while the table's later texts are still being inflated, instead of after
// the whole table. All texts are in one buffer, so that the table costs little more than
// its characters.
//
// Damage in the table is the reason a sheet cannot be read, whatever the sheet holds: a reader
// that stops for a reason of its own asks failure() first, which reads the rest of the table.
// Safe to use from several threads at once.
class SharedStringTable {
  public:
    SharedStringTable();  // no table: no texts
    // Starts reading the part; refuses at once what its stream refuses (encryption, a method not
    // read, a deflate bomb).
    explicit SharedStringTable(const ZipEntry& entry);
    ~SharedStringTable();
    SharedStringTable(const SharedStringTable&) = delete;
    SharedStringTable& operator=(const SharedStringTable&) = delete;

    // Whether the table holds text i, reading on as far as it. Throws sheet::FormatError when
    // the table is damaged before text i.
    bool has(std::size_t i) const {
        return i < ready_.load(std::memory_order_acquire) || read_to(i);
    }
    // How many texts the whole table holds; reads it to its end. Throws as has() does.
    std::size_t size() const;
    // Text i; the caller has seen has(i).
    std::string_view operator[](std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : entry(i - 1) & kEndMask;
        return {reinterpret_cast<const char*>(chars_.data()) + begin,
                (entry(i) & kEndMask) - begin};
    }
    // Whether text i holds more than one cell can (sheet::kMaxCellCharacters); it is then not
    // kept, and reads as empty. The caller has seen has(i).
    bool too_long(std::size_t i) const { return (entry(i) & kTooLong) != 0; }
    // Reads the rest of the table: why it cannot be read, if it cannot.
    std::optional<sheet::Error> failure() const;
    // Bytes of decoded text held once the whole table is read (0 when it cannot be).
    std::size_t text_bytes() const;

  private:
    struct Reading;
    // Where text i ends in chars_, with kTooLong set when it was too long to keep.
    static constexpr std::uint64_t kTooLong = std::uint64_t{1} << 63;
    static constexpr std::uint64_t kEndMask = kTooLong - 1;
    static constexpr std::size_t kBlockBits = 14;  // texts' ends are kept in blocks of 16,384
    std::uint64_t entry(std::size_t i) const {
        return blocks_[i >> kBlockBits][i & ((std::size_t{1} << kBlockBits) - 1)];
    }
    // The slow path of has(): reads on, under the lock, until text i is read or the table ends.
    bool read_to(std::size_t i) const;
    // Reads tokens until `count` texts are read or the table ends; throws on damage.
    void read_on(std::size_t count) const;
    void end_text() const;
    void append(std::string_view text) const;
    [[noreturn]] void rethrow_failure() const;

    // Decoded text is never longer than the XML it came from, so a buffer of the part's size
    // holds it all without growing (a growing buffer would copy and double the peak, and could
    // not be read while it is written); pages past the text are never touched.
    mutable sheet::LargeBuffer chars_;
    // The texts' ends in blocks allocated as they fill, under a directory sized for the most
    // texts the part can hold, so that nothing a reader looks at ever moves.
    std::unique_ptr<std::unique_ptr<std::uint64_t[]>[]> blocks_;
    std::size_t block_count_ = 0;

    mutable std::mutex mutex_;                   // held while reading on
    mutable std::atomic<std::size_t> ready_{0};  // texts read: their ends and characters are set
    mutable std::size_t used_ = 0;               // bytes of chars_ written
    mutable std::optional<sheet::Error> failure_;
    std::string name_;
    // What reading the rest takes; gone once the table is read (last, so that its inflating
    // thread is stopped before the buffer it readies goes).
    mutable std::unique_ptr<Reading> reading_;
};

}  // namespace xlsx
