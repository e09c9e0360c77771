#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zip_archive.h"

namespace xlsx {

// A part of the archive inflated piece by piece as it is read, so that a sheet never has to be
// inflated whole. It refuses a part whose stated size passes the bound no real workbook
// reaches (deflate bombs), stops at the stated size, and checks the CRC at the end.
class PartStream {
  public:
    explicit PartStream(const ZipEntry& entry);
    ~PartStream();
    PartStream(const PartStream&) = delete;
    PartStream& operator=(const PartStream&) = delete;

    // Up to n bytes into dst; 0 only at the end of the part. Throws sheet::FormatError on damage.
    std::size_t read(char* dst, std::size_t n);
    // Inflate the part on a thread of its own, a few pieces ahead of read(), as soon as the
    // thread budget has a slot free (until then read() inflates as it goes): the reader then
    // parses one piece while the next is inflated. For large parts, before the first read().
    // `between_pieces`, when given, runs on that thread after each piece it inflates (work the
    // reader would otherwise wait for, such as readying memory it will write).
    void read_ahead(std::function<void()> between_pieces = {});
    const std::string& name() const { return entry_->name; }
    std::uint64_t size() const { return entry_->size; }

  private:
    class Inflation;
    class InflateAhead;
    void start_ahead();

    const ZipEntry* entry_;
    std::unique_ptr<Inflation> inflation_;  // handed to ahead_ when a thread inflates ahead
    std::unique_ptr<InflateAhead> ahead_;
    bool wants_ahead_ = false;  // large enough to be inflated ahead, once a slot is free
    std::function<void()> between_pieces_;
};

// The largest inflated size accepted for a part of `compressed` bytes: deflate reaches about
// 1000:1 on crafted input, real workbook XML stays far below 200:1.
std::uint64_t inflated_size_bound(std::uint64_t compressed);

}  // namespace xlsx
