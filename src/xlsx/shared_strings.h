#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/large_buffer.h"
#include "zip_archive.h"

namespace xlsx {

// The shared string table, read whole at open because cells refer to it by index: all texts
// in one buffer, so that the table costs little more than its characters.
class SharedStringTable {
  public:
    SharedStringTable() = default;
    explicit SharedStringTable(const ZipEntry& entry);

    std::size_t size() const { return ends_.size(); }
    // Text i; the caller checks i < size().
    std::string_view operator[](std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return {reinterpret_cast<const char*>(chars_.data()) + begin, ends_[i] - begin};
    }
    // Bytes of decoded text held.
    std::size_t text_bytes() const { return used_; }
    // Whether text i holds more than one cell can (sheet::kMaxCellCharacters); it is then not
    // kept, and reads as empty.
    bool too_long(std::size_t i) const {
        return !too_long_.empty() && std::binary_search(too_long_.begin(), too_long_.end(), i);
    }

  private:
    void append(std::string_view text, const std::string& part);

    // Decoded text is never longer than the XML it came from, so a buffer of the part's size
    // holds it all without growing (a growing buffer would copy and double the peak); pages
    // past the text are never touched.
    sheet::LargeBuffer chars_;
    std::size_t used_ = 0;
    std::vector<std::size_t> ends_;        // end of text i in chars_
    std::vector<std::uint32_t> too_long_;  // the texts too long for a cell, in order
};

}  // namespace xlsx
