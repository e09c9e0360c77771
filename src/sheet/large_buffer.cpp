#include "sheet/large_buffer.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sheet {

namespace {

#if defined(__linux__)
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this, faulting in 4 KiB pages one by one costs less than clearing a whole huge page.
constexpr std::size_t kWorthHugePages = std::size_t{256} << 10;
constexpr std::size_t kPage = 4096;

// The mappings kept while a KeepLargeBuffers lives.
struct KeptMappings {
    struct Mapping {
        void* start;
        std::size_t length;
    };
    std::mutex mutex;
    std::size_t limit = 0;
    std::vector<Mapping> kept;

    // A kept mapping for `used` bytes: the smallest that holds them, unless it is much larger.
    std::optional<Mapping> take(std::size_t used) {
        const std::lock_guard lock(mutex);
        auto best = kept.end();
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if (it->length >= used && it->length <= used + used / 2 + kHugePage &&
                (best == kept.end() || it->length < best->length))
                best = it;
        if (best == kept.end()) return std::nullopt;
        const Mapping found = *best;
        kept.erase(best);
        return found;
    }

    // Whether the mapping is kept; else the caller unmaps it. When as many are kept as may be,
    // the smallest goes: the larger, the more pages a fresh one would fault.
    bool keep(void* start, std::size_t length) {
        std::optional<Mapping> dropped;
        {
            const std::lock_guard lock(mutex);
            if (limit == 0) return false;
            if (kept.size() >= limit) {
                const auto smallest = std::ranges::min_element(kept, {}, &Mapping::length);
                if (smallest->length >= length) return false;
                dropped = *smallest;
                kept.erase(smallest);
            }
            kept.push_back({start, length});
        }
        if (dropped) munmap(dropped->start, dropped->length);
        return true;
    }

    void stop() {
        std::vector<Mapping> all;
        {
            const std::lock_guard lock(mutex);
            limit = 0;
            all.swap(kept);
        }
        for (const Mapping& m : all) munmap(m.start, m.length);
    }
};

KeptMappings& kept_mappings() {
    static KeptMappings* const mappings = new KeptMappings;  // never destroyed: see stop()
    return *mappings;
}
#endif

}  // namespace

KeepLargeBuffers::KeepLargeBuffers(std::size_t count) {
#if defined(__linux__)
    const std::lock_guard lock(kept_mappings().mutex);
    kept_mappings().limit = count;
#else
    (void)count;
#endif
}

KeepLargeBuffers::~KeepLargeBuffers() {
#if defined(__linux__)
    kept_mappings().stop();
#endif
}

LargeBuffer::LargeBuffer(std::size_t size) : size_(size) {
#if defined(__linux__)
    if (size >= kWorthHugePages) {
        const std::size_t used = (size + kPage - 1) / kPage * kPage;
        if (const auto kept = kept_mappings().take(used)) {
            mapping_ = kept->start;
            mapped_ = kept->length;
            data_ = static_cast<std::uint8_t*>(kept->start);
            return;
        }
        // Aligned to a huge page, so the kernel can back the whole ones with them. The mapping
        // ends with the data: past the last whole huge page it stays in small pages, where a
        // huge one would hold up to 2 MiB that the data never uses.
        const std::size_t length = used + kHugePage;
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
        if (aligned > start) munmap(p, aligned - start);
        if (start + length > aligned + used)
            munmap(reinterpret_cast<void*>(aligned + used), start + length - aligned - used);
        const std::size_t whole = size / kHugePage * kHugePage;
        // Advice only.
        if (whole > 0) madvise(reinterpret_cast<void*>(aligned), whole, MADV_HUGEPAGE);
        mapping_ = reinterpret_cast<void*>(aligned);
        mapped_ = used;
        data_ = reinterpret_cast<std::uint8_t*>(aligned);
        return;
    }
#endif
    mapping_ = ::operator new(size == 0 ? 1 : size);
    data_ = static_cast<std::uint8_t*>(mapping_);
}

void LargeBuffer::prepare(std::size_t offset, std::size_t length) const {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (mapped_ == 0 || offset >= size_) return;
    length = std::min(length, size_ - offset);
    // madvise takes whole pages; the rounding stays inside the mapping.
    const auto start = reinterpret_cast<std::uintptr_t>(data_ + offset) / kPage * kPage;
    const auto end = reinterpret_cast<std::uintptr_t>(data_ + offset + length);
    // Advice only: an older kernel refuses it, and the pages are then faulted in as written.
    madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
    (void)offset;
    (void)length;
#endif
}

LargeBuffer::~LargeBuffer() {
    release();
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

void LargeBuffer::release() {
    if (mapping_ == nullptr) return;
#if defined(__linux__)
    if (mapped_ != 0) {
        if (!kept_mappings().keep(mapping_, mapped_)) munmap(mapping_, mapped_);
        mapping_ = nullptr;
        return;
    }
#endif
    ::operator delete(mapping_);
    mapping_ = nullptr;
}

}  // namespace sheet
