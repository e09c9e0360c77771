#include "checking/finding_texts.h"

#include <algorithm>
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
    // A text of 4 GiB or more cannot come from a cell; such a one is simply copied.
    if (cell.shared == sheet::Cell::kNotShared || cell.text.size() > UINT32_MAX)
        return copy(cell.text);
    if ((shared_count_ + 1) * 2 > shared_.size()) grow();
    const std::uint32_t key = cell.shared + 1;
    Slot& slot = slot_of(key);
    if (slot.key == 0) {
        // Copied first, so that memory running out leaves the slot free.
        const std::string_view kept = copy(cell.text);
        slot = {key, static_cast<std::uint32_t>(kept.size()), kept.data()};
        ++shared_count_;
    }
    return {slot.text, slot.size};
}

FindingTexts::Slot& FindingTexts::slot_of(std::uint32_t key) {
    const std::size_t mask = shared_.size() - 1;
    // Fibonacci hashing spreads the consecutive indexes a sheet's rows use over the table.
    std::size_t at =
        static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (shared_[at].key != 0 && shared_[at].key != key) at = (at + 1) & mask;
    return shared_[at];
}

void FindingTexts::grow() {
    std::vector<Slot> old(std::max<std::size_t>(64, shared_.size() * 2));
    old.swap(shared_);
    for (const Slot& s : old)
        if (s.key != 0) slot_of(s.key) = s;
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
