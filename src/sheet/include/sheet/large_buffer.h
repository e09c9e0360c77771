#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <type_traits>

namespace sheet {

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
    // Has the memory of bytes [offset, offset + length) (clipped to the buffer) backed now,
    // without changing any byte, so that the thread which writes them later does not stop for
    // the kernel to clear fresh pages. Safe beside another thread writing the buffer. Where the
    // system cannot do it, nothing happens.
    void prepare(std::size_t offset, std::size_t length) const;

  private:
    void release();

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapping_ = nullptr;  // what to give back: a mapping, or the heap block
    std::size_t mapped_ = 0;   // 0: mapping_ came from the heap
};

// While one lives, the large buffers given back are kept for the next ones of about their size,
// up to `count` of them, instead of being unmapped; when it ends, they go back. Reading a batch of
// workbooks one after another, the next one's bytes then land in memory already backed: clearing
// fresh pages for every workbook took a quarter of a batch's time. A kept buffer's bytes are
// whatever it last held. Only where buffers are mapped (Linux); one at a time.
class KeepLargeBuffers {
  public:
    explicit KeepLargeBuffers(std::size_t count);
    ~KeepLargeBuffers();
    KeepLargeBuffers(const KeepLargeBuffers&) = delete;
    KeepLargeBuffers& operator=(const KeepLargeBuffers&) = delete;
};

// A list of plain values of a size known up front, kept in a LargeBuffer.
template <class T>
class LargeArray {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    LargeArray() = default;
    explicit LargeArray(std::size_t capacity)
        : buffer_(capacity * sizeof(T)), capacity_(capacity) {}
    std::size_t size() const { return size_; }
    // Throws std::length_error past the capacity.
    void push_back(const T& value) {
        if (size_ == capacity_) throw std::length_error("LargeArray is full");
        std::memcpy(buffer_.data() + size_ * sizeof(T), &value, sizeof(T));
        ++size_;
    }
    T operator[](std::size_t i) const {
        T value;
        std::memcpy(&value, buffer_.data() + i * sizeof(T), sizeof(T));
        return value;
    }

  private:
    LargeBuffer buffer_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

}  // namespace sheet
