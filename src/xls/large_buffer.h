#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace xls {

// One large block of bytes that a read fills once (a workbook's stream, an archive). On Linux it
// is advised for huge pages: on virtual machines every fresh 4 KiB page costs a fault of a few
// microseconds, which for a 50 MB workbook is most of the time a check takes. Elsewhere it is
// plain memory.
class LargeBuffer {
  public:
    LargeBuffer() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit LargeBuffer(std::size_t size);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

  private:
    void release();

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapping_ = nullptr;  // what to give back: a mapping, or the heap block
    std::size_t mapped_ = 0;   // 0: mapping_ came from the heap
};

}  // namespace xls
