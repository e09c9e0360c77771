#include "checking/finding_texts.h"

#include <cstring>
#include <string>

#include "checking/text_rules.h"

namespace checking {
namespace {

// Small texts share blocks of this size; a text of a quarter of it or more gets its own.
constexpr std::size_t kBlock = std::size_t{64} << 10;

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
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
        at = blocks_.back().get();  // small texts go on filling the block they were in
    } else {
        if (room_ < text.size()) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
            free_ = blocks_.back().get();
            room_ = kBlock;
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
