#include "part_stream.h"

#include <zlib.h>

#ifdef DATACHECK_WITH_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "scan.h"
#include "sheet/format_error.h"
#include "sheet/side_by_side.h"

namespace xlsx {

namespace {

constexpr std::uint64_t kRatio = 200;
constexpr std::uint64_t kFloor = std::uint64_t{16} << 20;
constexpr std::uint64_t kCeiling = std::uint64_t{4} << 30;

// zlib counts in uInt; feed at most this much at once.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

std::uint32_t update_crc(std::uint32_t crc, const char* data, std::size_t n) {
    static Crc32* const crc32 = sheet::fastest(crc32_versions());
    return crc32(crc, reinterpret_cast<const unsigned char*>(data), n);
}

}  // namespace

std::uint64_t inflated_size_bound(std::uint64_t compressed) {
    const std::uint64_t by_ratio = compressed > kCeiling / kRatio ? kCeiling : compressed * kRatio;
    return std::min(kCeiling, std::max(kFloor, by_ratio));
}

// What inflating the part takes: the part, the inflater's state (zlib's points at itself, so
// this object never moves), how far it has got and the CRC so far.
//
// Where ISA-L is built in it inflates, in about 60 % of the time zlib takes with its CRC, and
// keeps the CRC as it goes. Damage is left to zlib: at the first sign of it (an error, or the data ending early)
// zlib inflates the part again from its start to where ISA-L stopped and goes on from there, so
// a damaged part is refused with zlib's own words, as it is where ISA-L is not built in.
class PartStream::Inflation {
  public:
    explicit Inflation(const ZipEntry& entry);
    ~Inflation();
    Inflation(const Inflation&) = delete;
    Inflation& operator=(const Inflation&) = delete;

    // The part's next bytes, up to n; 0 only at its end.
    std::size_t read(char* dst, std::size_t n);
    bool deflated() const { return deflated_; }
    bool done() const { return done_; }

  private:
    void start_zlib();
    // Up to n bytes (n > 0) inflated by zlib, the CRC taken on.
    std::size_t inflate_zlib(char* dst, std::size_t n);
#ifdef DATACHECK_WITH_ISAL
    std::size_t inflate_isal(char* dst, std::size_t n);
    // Hands the part over to zlib once ISA-L has put out `produced` bytes.
    void switch_to_zlib(std::uint64_t produced);
    std::unique_ptr<inflate_state> isal_;
#endif
    void finish();

    const ZipEntry& entry_;
    z_stream z_{};
    bool deflated_ = false;
    bool zlib_ready_ = false;   // z_ is initialised
    std::uint64_t in_pos_ = 0;  // bytes of the part's data handed to the inflater so far
    std::uint64_t out_total_ = 0;
    std::uint32_t crc_ = 0;
    bool done_ = false;
};

PartStream::Inflation::Inflation(const ZipEntry& entry) : entry_(entry) {
    if (entry.encrypted)
        sheet::fail(sheet::ErrorKind::Encrypted,
                    entry.name + " is encrypted inside the zip archive");
    if (entry.method != 0 && entry.method != 8)
        sheet::fail(sheet::ErrorKind::Unsupported,
                    entry.name + " is compressed with zip method " + std::to_string(entry.method) +
                        ", which is not read (only stored and deflated)");
    const std::uint64_t bound = inflated_size_bound(entry.data.size());
    if (entry.size > bound)
        sheet::fail(sheet::ErrorKind::TooLarge,
                    entry.name + " would inflate from " + std::to_string(entry.data.size()) +
                        " to " + std::to_string(entry.size) +
                        " bytes, past what any real workbook reaches " + "(at most " +
                        std::to_string(bound) + "): refused as a deflate bomb");
    if (entry.method == 0) {
        if (entry.size != entry.data.size())
            sheet::fail("the zip archive is damaged: stored part " + entry.name + " states " +
                        std::to_string(entry.size) + " bytes but holds " +
                        std::to_string(entry.data.size()));
        return;
    }
    deflated_ = true;
#ifdef DATACHECK_WITH_ISAL
    isal_.reset(new inflate_state);
    isal_inflate_init(isal_.get());
    isal_->crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate, the zip's CRC-32 kept on the way
    isal_->next_in = const_cast<std::uint8_t*>(entry.data.data());
    isal_->avail_in = static_cast<std::uint32_t>(std::min(entry.data.size(), kMaxChunk));
    in_pos_ = isal_->avail_in;
#else
    start_zlib();
#endif
}

PartStream::Inflation::~Inflation() {
    if (zlib_ready_) inflateEnd(&z_);
}

void PartStream::Inflation::start_zlib() {
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK)
        sheet::fail(sheet::ErrorKind::TooLarge, "no memory to inflate " + entry_.name);
    zlib_ready_ = true;
    z_.next_in = const_cast<Bytef*>(entry_.data.data());
    z_.avail_in = static_cast<uInt>(std::min(entry_.data.size(), kMaxChunk));
    in_pos_ = z_.avail_in;
}

std::size_t PartStream::Inflation::inflate_zlib(char* dst, std::size_t n) {
    z_.next_out = reinterpret_cast<Bytef*>(dst);
    z_.avail_out = static_cast<uInt>(n);
    while (z_.avail_out > 0) {
        if (z_.avail_in == 0 && in_pos_ < entry_.data.size()) {
            z_.next_in = const_cast<Bytef*>(entry_.data.data() + in_pos_);
            z_.avail_in = static_cast<uInt>(std::min(entry_.data.size() - in_pos_, kMaxChunk));
            in_pos_ += z_.avail_in;
        }
        const int rc = inflate(&z_, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            done_ = true;
            break;
        }
        if (rc == Z_BUF_ERROR && z_.avail_in == 0)
            sheet::fail("the zip archive is truncated or damaged: " + entry_.name +
                        " ends inside its compressed data");
        if (rc != Z_OK)
            sheet::fail("the zip archive is damaged: " + entry_.name + " does not inflate (" +
                        (z_.msg ? z_.msg : "zlib error " + std::to_string(rc)) + ")");
    }
    const auto got = static_cast<std::size_t>(reinterpret_cast<char*>(z_.next_out) - dst);
    crc_ = update_crc(crc_, dst, got);
    return got;
}

#ifdef DATACHECK_WITH_ISAL
std::size_t PartStream::Inflation::inflate_isal(char* dst, std::size_t n) {
    inflate_state& s = *isal_;
    s.next_out = reinterpret_cast<std::uint8_t*>(dst);
    s.avail_out = static_cast<std::uint32_t>(n);
    while (s.avail_out > 0) {
        if (s.avail_in == 0 && in_pos_ < entry_.data.size()) {
            s.next_in = const_cast<std::uint8_t*>(entry_.data.data() + in_pos_);
            s.avail_in =
                static_cast<std::uint32_t>(std::min(entry_.data.size() - in_pos_, kMaxChunk));
            in_pos_ += s.avail_in;
        }
        const std::uint8_t* const out_before = s.next_out;
        const std::uint32_t in_before = s.avail_in;
        const int rc = isal_inflate(&s);
        if (rc == ISAL_DECOMP_OK && s.block_state == ISAL_BLOCK_FINISH) {
            done_ = true;
            crc_ = s.crc;
            break;
        }
        const bool stuck = s.next_out == out_before && s.avail_in == in_before;
        if (rc != ISAL_DECOMP_OK || stuck || (s.avail_in == 0 && in_pos_ == entry_.data.size())) {
            if (s.avail_out == 0 && rc == ISAL_DECOMP_OK) break;  // full; the end may be next
            const auto got = static_cast<std::size_t>(reinterpret_cast<char*>(s.next_out) - dst);
            switch_to_zlib(out_total_ + got);
            return done_ ? got : got + inflate_zlib(dst + got, n - got);
        }
    }
    return static_cast<std::size_t>(reinterpret_cast<char*>(s.next_out) - dst);
}

void PartStream::Inflation::switch_to_zlib(std::uint64_t produced) {
    isal_.reset();
    start_zlib();
    crc_ = 0;
    std::vector<char> scratch(std::size_t{64} << 10);
    while (produced > 0 && !done_)
        produced -= inflate_zlib(scratch.data(), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                     produced, scratch.size())));
}
#endif

std::size_t PartStream::Inflation::read(char* dst, std::size_t n) {
    if (done_ || n == 0) return 0;
    std::size_t got = 0;
    if (!deflated_) {
        got = static_cast<std::size_t>(std::min<std::uint64_t>(n, entry_.size - in_pos_));
        std::memcpy(dst, entry_.data.data() + in_pos_, got);
        in_pos_ += got;
        crc_ = update_crc(crc_, dst, got);
    } else {
        // One byte more than the part may hold, so that overrunning its stated size shows.
        const std::uint64_t room = entry_.size - out_total_ + 1;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({n, room, kMaxChunk}));
#ifdef DATACHECK_WITH_ISAL
        if (isal_)
            got = inflate_isal(dst, want);
        else
#endif
            got = inflate_zlib(dst, want);
    }
    out_total_ += got;
    if (out_total_ > entry_.size)
        sheet::fail("the zip archive is damaged: " + entry_.name +
                    " inflates past its stated size of " + std::to_string(entry_.size) + " bytes");
    if (!deflated_ && in_pos_ == entry_.size) done_ = true;
    if (done_) finish();
    return got;
}

void PartStream::Inflation::finish() {
    if (out_total_ != entry_.size)
        sheet::fail("the zip archive is damaged: " + entry_.name + " inflates to " +
                    std::to_string(out_total_) + " bytes, not its stated " +
                    std::to_string(entry_.size));
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // The fuzzer would otherwise never get past a checksum with the bytes it changes.
    if (crc_ != entry_.crc32)
        sheet::fail("the zip archive is damaged: " + entry_.name + " fails its CRC check");
#endif
}

// Pieces inflated ahead of the reader by a thread of its own: the thread fills them in turn,
// read() empties them in the same turn. The object owns the Inflation its thread uses and its
// destructor stops and joins the thread before any member is destroyed, so the thread can never
// outlive what it uses, whatever order the members are declared in.
class PartStream::InflateAhead {
  public:
    // Starts the thread, which holds `slot` while it runs. When no thread can be started it
    // hands `inflation` back and throws std::system_error.
    InflateAhead(std::unique_ptr<Inflation>& inflation, sheet::ThreadSlot slot,
                 std::function<void()> between_pieces);
    ~InflateAhead();
    InflateAhead(const InflateAhead&) = delete;
    InflateAhead& operator=(const InflateAhead&) = delete;

    std::size_t read(char* dst, std::size_t n);

  private:
    static constexpr std::size_t kPieces = 4;
    static constexpr std::size_t kPieceSize = std::size_t{1} << 20;
    struct Piece {
        // Not cleared first: the inflating thread writes every byte that is read, and clearing
        // would fault the pages in on the reader's thread.
        std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(kPieceSize);
        std::size_t size = 0;
        bool full = false;
        bool last = false;  // nothing follows it: the part ended, or failed (see `failure_`)
    };

    void inflate(std::stop_token stop);

    std::unique_ptr<Inflation> inflation_;
    std::function<void()> between_pieces_;
    std::array<Piece, kPieces> pieces_;
    std::size_t reading_ = 0;  // the piece read() takes from, and where in it
    std::size_t read_pos_ = 0;
    std::exception_ptr failure_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::jthread worker_;
};

PartStream::InflateAhead::InflateAhead(std::unique_ptr<Inflation>& inflation,
                                       sheet::ThreadSlot slot, std::function<void()> between_pieces)
    : inflation_(std::move(inflation)), between_pieces_(std::move(between_pieces)) {
    try {
        worker_ = std::jthread([this, slot = std::move(slot)](std::stop_token stop) mutable {
            inflate(stop);
            slot.release();
        });
    } catch (const std::system_error&) {
        inflation = std::move(inflation_);
        throw;
    }
}

PartStream::InflateAhead::~InflateAhead() {
    {
        // Under the lock, so the worker cannot miss the request between test and wait.
        std::lock_guard lock(mutex_);
        worker_.request_stop();
    }
    changed_.notify_all();
    worker_.join();
}

void PartStream::InflateAhead::inflate(std::stop_token stop) {
    for (std::size_t k = 0;; k = (k + 1) % kPieces) {
        Piece& piece = pieces_[k];
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !piece.full || stop.stop_requested(); });
            if (stop.stop_requested()) return;
        }
        std::size_t size = 0;
        bool last = false;
        try {
            size = inflation_->read(piece.bytes.get(), kPieceSize);
            last = inflation_->done();
            if (between_pieces_ && !last) between_pieces_();
        } catch (...) {
            failure_ = std::current_exception();
            last = true;
        }
        {
            std::lock_guard lock(mutex_);
            piece.size = size;
            piece.last = last;
            piece.full = true;
        }
        changed_.notify_all();
        if (last) return;
    }
}

std::size_t PartStream::InflateAhead::read(char* dst, std::size_t n) {
    for (;;) {
        Piece& piece = pieces_[reading_];
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return piece.full; });
        }
        if (read_pos_ < piece.size) {
            const std::size_t take = std::min(n, piece.size - read_pos_);
            std::memcpy(dst, piece.bytes.get() + read_pos_, take);
            read_pos_ += take;
            return take;
        }
        if (piece.last) {
            if (failure_) std::rethrow_exception(failure_);
            return 0;
        }
        {
            std::lock_guard lock(mutex_);
            piece.full = false;
        }
        changed_.notify_all();
        reading_ = (reading_ + 1) % kPieces;
        read_pos_ = 0;
    }
}

PartStream::PartStream(const ZipEntry& entry)
    : entry_(&entry), inflation_(std::make_unique<Inflation>(entry)) {}

PartStream::~PartStream() = default;

void PartStream::read_ahead(std::function<void()> between_pieces) {
    // A small part is inflated in less time than a thread takes to start.
    constexpr std::uint64_t kWorthAThread = std::uint64_t{4} << 20;
    if (ahead_ || !inflation_->deflated() || entry_->size < kWorthAThread) return;
    wants_ahead_ = true;
    between_pieces_ = std::move(between_pieces);
    start_ahead();
}

void PartStream::start_ahead() {
    sheet::ThreadSlot slot = sheet::ThreadSlot::take();
    if (!slot) return;
    try {
        ahead_ = std::make_unique<InflateAhead>(inflation_, std::move(slot), between_pieces_);
    } catch (const std::system_error&) {
        wants_ahead_ = false;  // no thread to be had: read() inflates as it goes
    }
}

std::size_t PartStream::read(char* dst, std::size_t n) {
    if (ahead_) return ahead_->read(dst, n);
    // A slot given back since (another workbook's check done) takes the rest of the part.
    if (wants_ahead_ && !inflation_->done()) {
        start_ahead();
        if (ahead_) return ahead_->read(dst, n);
    }
    return inflation_->read(dst, n);
}

}  // namespace xlsx
