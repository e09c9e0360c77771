#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "sheet/large_buffer.h"
#include "sheet/result.h"

namespace sheet {

// Random access to the bytes a workbook is read from. read() throws FormatError for a range
// outside the source, so a damaged offset can never read out of bounds.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    virtual void read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) = 0;
};

class MemorySource : public ByteSource {
  public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    void read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override;

  private:
    std::span<const std::uint8_t> bytes_;
};

// A workbook file opened read-only; the handle closes with the object. An entry that is no
// regular file (a directory, FIFO, socket or device) is refused before it is opened, since
// opening a FIFO waits for a writer that may never come.
class InputFile : public ByteSource {
  public:
    static Result<std::unique_ptr<InputFile>> open(const std::filesystem::path& path);
    ~InputFile() override;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::uint64_t size() const override { return size_; }
    // Throws FormatError when the file turns out shorter than it was (it is being rewritten) or
    // the system cannot read it.
    void read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override;

  private:
    InputFile() = default;
    void read_run(std::uint64_t offset, std::uint8_t* dst, std::size_t n);

    std::intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE
    std::uint64_t size_ = 0;
};

// The whole file in one buffer, for formats that are read from memory (a zip archive). Files
// larger than `limit` are refused as too large before anything is read.
Result<LargeBuffer> read_whole_file(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace sheet
