#include "checking/finding_texts.h"

#include <cstring>
#include <string>

#include "checking/text_rules.h"

namespace checking {
namespace {

// Small texts share blocks of this size; a text of a quarter of it or more gets its own.
constexpr std::size_t kBlock = std::size_t{64} << 10;
// Once this much is kept, small texts share blocks of kLargeBlock, a huge page each: fresh
// memory costs a fault a page, and a workbook with many findings keeps megabytes.
constexpr std::size_t kManyTexts = std::size_t{2} << 20;
constexpr std::size_t kLargeBlock = std::size_t{2} << 20;

}  // namespace

std::string_view FindingTexts::keep(const sheet::Cell& cell) {
    if (!cell.is_text()) {
        std::string shown;  // a number's or a code's digits: no allocation
        append_cell_text(shown, cell);
        return keep(shown);
    }
    const std::lock_guard lock(mutex_);
    if (cell.shared == sheet::Cell::kNotShared) return copy(cell.text);
    const auto [at, added] = shared_.try_emplace(cell.shared);
    if (added) {
        try {
            at->second = copy(cell.text);
        } catch (...) {
            shared_.erase(at);  // never a view of nothing for the next finding
            throw;
        }
    }
    return at->second;
}

std::string_view FindingTexts::keep(std::string_view text) {
    const std::lock_guard lock(mutex_);
    return copy(text);
}

std::size_t FindingTexts::size() const {
    const std::lock_guard lock(mutex_);
    return size_;
}

std::string_view FindingTexts::copy(std::string_view text) {
    if (text.empty()) return {};
    char* at = nullptr;
    if (text.size() >= kBlock / 4) {
        blocks_.emplace_back(text.size());
        at = reinterpret_cast<char*>(blocks_.back().data());  // small texts go on filling theirs
    } else {
        if (room_ < text.size()) {
            const std::size_t block = size_ < kManyTexts ? kBlock : kLargeBlock;
            blocks_.emplace_back(block);
            free_ = reinterpret_cast<char*>(blocks_.back().data());
            room_ = block;
        }
        at = free_;
        free_ += text.size();
        room_ -= text.size();
    }
    std::memcpy(at, text.data(), text.size());
    size_ += text.size();
    return {at, text.size()};
}

}  // namespace checking
