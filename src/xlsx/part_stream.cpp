#include "xlsx/part_stream.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "sheet/format_error.h"

namespace xlsx {

namespace {

constexpr std::uint64_t kRatio = 200;
constexpr std::uint64_t kFloor = std::uint64_t{16} << 20;
constexpr std::uint64_t kCeiling = std::uint64_t{4} << 30;

// zlib counts in uInt; feed at most this much at once.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

std::uint32_t update_crc(std::uint32_t crc, const char* data, std::size_t n) {
    return static_cast<std::uint32_t>(
        crc32_z(crc, reinterpret_cast<const Bytef*>(data), static_cast<z_size_t>(n)));
}

}  // namespace

std::uint64_t inflated_size_bound(std::uint64_t compressed) {
    const std::uint64_t by_ratio = compressed > kCeiling / kRatio ? kCeiling : compressed * kRatio;
    return std::min(kCeiling, std::max(kFloor, by_ratio));
}

struct PartStream::Inflater {
    z_stream z{};
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&z);
    }
};

PartStream::PartStream(const ZipEntry& entry) : entry_(&entry) {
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
    inflater_ = std::make_unique<Inflater>();
    if (inflateInit2(&inflater_->z, -MAX_WBITS) != Z_OK)
        sheet::fail(sheet::ErrorKind::TooLarge, "no memory to inflate " + entry.name);
    inflater_->ready = true;
    inflater_->z.next_in = const_cast<Bytef*>(entry.data.data());
    inflater_->z.avail_in = static_cast<uInt>(std::min(entry.data.size(), kMaxChunk));
    in_pos_ = inflater_->z.avail_in;
}

// Pieces inflated ahead of the reader: the inflating thread fills them in turn, read() empties
// them in the same turn.
struct PartStream::Ahead {
    static constexpr std::size_t kPieces = 4;
    static constexpr std::size_t kPieceSize = std::size_t{1} << 20;
    struct Piece {
        std::vector<char> bytes = std::vector<char>(kPieceSize);
        std::size_t size = 0;
        bool full = false;
        bool last = false;  // nothing follows it: the part ended, or failed (see `failure`)
    };
    std::array<Piece, kPieces> pieces;
    std::size_t reading = 0;  // the piece read() takes from, and where in it
    std::size_t read_pos = 0;
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable changed;
    std::jthread worker;
};

PartStream::~PartStream() {
    if (ahead_ && ahead_->worker.joinable()) {
        {
            // Under the lock, so the worker cannot miss the request between test and wait.
            std::lock_guard lock(ahead_->mutex);
            ahead_->worker.request_stop();
        }
        ahead_->changed.notify_all();
    }
}

void PartStream::read_ahead() {
    // A small part is inflated in less time than a thread takes to start.
    constexpr std::uint64_t kWorthAThread = std::uint64_t{4} << 20;
    if (ahead_ || !inflater_ || entry_->size < kWorthAThread) return;
    ahead_ = std::make_unique<Ahead>();
    ahead_->worker = std::jthread([this](std::stop_token stop) {
        Ahead& a = *ahead_;
        for (std::size_t k = 0;; k = (k + 1) % Ahead::kPieces) {
            Ahead::Piece& piece = a.pieces[k];
            {
                std::unique_lock lock(a.mutex);
                a.changed.wait(lock, [&] { return !piece.full || stop.stop_requested(); });
                if (stop.stop_requested()) return;
            }
            std::size_t size = 0;
            bool last = false;
            try {
                size = inflate_into(piece.bytes.data(), piece.bytes.size());
                last = done_;
            } catch (...) {
                a.failure = std::current_exception();
                last = true;
            }
            {
                std::lock_guard lock(a.mutex);
                piece.size = size;
                piece.last = last;
                piece.full = true;
            }
            a.changed.notify_all();
            if (last) return;
        }
    });
}

std::size_t PartStream::read(char* dst, std::size_t n) {
    if (!ahead_) return inflate_into(dst, n);
    Ahead& a = *ahead_;
    for (;;) {
        Ahead::Piece& piece = a.pieces[a.reading];
        {
            std::unique_lock lock(a.mutex);
            a.changed.wait(lock, [&] { return piece.full; });
        }
        if (a.read_pos < piece.size) {
            const std::size_t take = std::min(n, piece.size - a.read_pos);
            std::memcpy(dst, piece.bytes.data() + a.read_pos, take);
            a.read_pos += take;
            return take;
        }
        if (piece.last) {
            if (a.failure) std::rethrow_exception(a.failure);
            return 0;
        }
        {
            std::lock_guard lock(a.mutex);
            piece.full = false;
        }
        a.changed.notify_all();
        a.reading = (a.reading + 1) % Ahead::kPieces;
        a.read_pos = 0;
    }
}

std::size_t PartStream::inflate_into(char* dst, std::size_t n) {
    if (done_ || n == 0) return 0;
    std::size_t got = 0;
    if (!inflater_) {
        got = static_cast<std::size_t>(std::min<std::uint64_t>(n, entry_->size - in_pos_));
        std::memcpy(dst, entry_->data.data() + in_pos_, got);
        in_pos_ += got;
    } else {
        z_stream& z = inflater_->z;
        // One byte more than the part may hold, so that overrunning its stated size shows.
        const std::uint64_t room = entry_->size - out_total_ + 1;
        z.next_out = reinterpret_cast<Bytef*>(dst);
        z.avail_out = static_cast<uInt>(std::min<std::uint64_t>({n, room, kMaxChunk}));
        while (z.avail_out > 0) {
            if (z.avail_in == 0 && in_pos_ < entry_->data.size()) {
                z.avail_in = static_cast<uInt>(std::min(entry_->data.size() - in_pos_, kMaxChunk));
                in_pos_ += z.avail_in;
            }
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                done_ = true;
                break;
            }
            if (rc == Z_BUF_ERROR && z.avail_in == 0)
                sheet::fail("the zip archive is truncated or damaged: " + entry_->name +
                            " ends inside its compressed data");
            if (rc != Z_OK)
                sheet::fail("the zip archive is damaged: " + entry_->name + " does not inflate (" +
                            (z.msg ? z.msg : "zlib error " + std::to_string(rc)) + ")");
        }
        got = static_cast<std::size_t>(reinterpret_cast<char*>(z.next_out) - dst);
    }
    out_total_ += got;
    if (out_total_ > entry_->size)
        sheet::fail("the zip archive is damaged: " + entry_->name +
                    " inflates past its stated size of " + std::to_string(entry_->size) + " bytes");
    crc_ = update_crc(crc_, dst, got);
    if (!inflater_ && in_pos_ == entry_->size) done_ = true;
    if (done_) finish();
    return got;
}

void PartStream::finish() {
    if (out_total_ != entry_->size)
        sheet::fail("the zip archive is damaged: " + entry_->name + " inflates to " +
                    std::to_string(out_total_) + " bytes, not its stated " +
                    std::to_string(entry_->size));
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // The fuzzer would otherwise never get past a checksum with the bytes it changes.
    if (crc_ != entry_->crc32)
        sheet::fail("the zip archive is damaged: " + entry_->name + " fails its CRC check");
#endif
}

}  // namespace xlsx
