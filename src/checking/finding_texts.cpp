#include "checking/finding_texts.h"

#include <cstring>
#include <string>

#include "checking/text_rules.h"

namespace checking {
namespace {

// Small texts share blocks; a text of a quarter of a block or more gets its own. The first block
// comes from the heap, so that a small workbook maps nothing; the next ones are large and advised
// for huge pages, so that a large workbook's megabytes of texts cost a page fault per block
// rather than one per 4 KiB.
constexpr std::size_t kBlock = std::size_t{64} << 10;
constexpr std::size_t kLargeBlock = std::size_t{2} << 20;

// Large blocks given back, kept for the next workbook of the same process (the next of a batch,
// the window's next check): mapping them afresh would fault every page of them again. A few at
// most, so that an idle process holds little.
class LargeBlocks {
  public:
    sheet::LargeBuffer take() {
        {
            const std::lock_guard lock(mutex_);
            if (!kept_.empty()) {
                sheet::LargeBuffer block = std::move(kept_.back());
                kept_.pop_back();
                return block;
            }
        }
        return sheet::LargeBuffer(kLargeBlock);
    }

    void give_back(std::vector<sheet::LargeBuffer>& blocks) {
        const std::lock_guard lock(mutex_);
        for (sheet::LargeBuffer& block : blocks) {
            if (kept_.size() == kKept) break;
            kept_.push_back(std::move(block));
        }
        blocks.clear();  // the rest are unmapped here
    }

  private:
    static constexpr std::size_t kKept = 4;
    std::mutex mutex_;
    std::vector<sheet::LargeBuffer> kept_;
};

LargeBlocks& large_blocks() {
    // Never destroyed, so that texts outliving the end of main can still give their blocks back.
    static LargeBlocks* const blocks = new LargeBlocks;
    return *blocks;
}

}  // namespace

FindingTexts::~FindingTexts() {
    large_blocks().give_back(large_);
}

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
            if (free_ == nullptr) {  // the first block
                blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
                free_ = blocks_.back().get();
                room_ = kBlock;
            } else {
                large_.reserve(large_.size() + 1);  // so that a failure below loses no block
                large_.push_back(large_blocks().take());
                free_ = reinterpret_cast<char*>(large_.back().data());
                room_ = large_.back().size();
            }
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
