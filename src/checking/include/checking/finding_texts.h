#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sheet/cell.h"
#include "sheet/large_buffer.h"

namespace checking {

// The texts that findings echo, kept for as long as a result refers to them, so that a finding
// holds views rather than copies. A text of the workbook's shared-string table is kept once,
// however many findings echo it: a workbook of one long text on every row costs that text once,
// not once a row (once a stretch, as each stretch of a sheet judged side by side keeps into its
// own). Any other text is kept once for each finding that echoes it, as its own row holds it
// once. Keeping locks, so that one store may also serve several threads.
class FindingTexts {
  public:
    FindingTexts() = default;
    FindingTexts(const FindingTexts&) = delete;
    FindingTexts& operator=(const FindingTexts&) = delete;
    // Gives its large blocks back for the next workbook's texts.
    ~FindingTexts();

    // The cell's text as reports show it (cell_text: a number in its shortest form), kept.
    std::string_view keep(const sheet::Cell& cell);
    // A copy of the text.
    std::string_view keep(std::string_view text);
    // Bytes of text held.
    std::size_t size() const;

  private:
    std::string_view copy(std::string_view text);  // with the lock held

    mutable std::mutex mutex_;
    std::unordered_map<std::uint32_t, std::string_view> shared_;  // by shared-string index
    // Blocks never move, so views into them stay valid: the first one from the heap, the next
    // ones large (see finding_texts.cpp), and a block of its own for a long text.
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<sheet::LargeBuffer> large_;
    char* free_ = nullptr;  // the unused end of the last block
    std::size_t room_ = 0;
    std::size_t size_ = 0;
};

}  // namespace checking
