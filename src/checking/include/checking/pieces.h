#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace checking {

// A text split at a separator, read piece by piece without copying or storing any: a record's
// fields ("##") or an entity field's words ("&&"). Empty pieces count, so "a##" is two pieces
// and "" is one empty piece. The pieces are views into the text.
class Pieces {
  public:
    class Iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        Iterator() = default;
        std::string_view operator*() const { return text_.substr(start_, end_ - start_); }
        Iterator& operator++() {
            if (end_ == text_.size()) {
                start_ = std::string_view::npos;  // past the last piece
            } else {
                start_ = end_ + separator_.size();
                find_end();
            }
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return start_ == other.start_; }

      private:
        friend class Pieces;
        Iterator(std::string_view text, std::string_view separator, std::size_t start)
            : text_(text), separator_(separator), start_(start) {
            find_end();
        }
        void find_end() {
            if (start_ == std::string_view::npos) return;
            end_ = text_.find(separator_, start_);
            if (end_ == std::string_view::npos) end_ = text_.size();
        }

        std::string_view text_;
        std::string_view separator_;
        std::size_t start_ = std::string_view::npos;  // of the current piece; npos past the last
        std::size_t end_ = 0;
    };

    Pieces(std::string_view text, std::string_view separator)
        : text_(text), separator_(separator) {}
    Iterator begin() const { return {text_, separator_, 0}; }
    Iterator end() const { return {text_, separator_, std::string_view::npos}; }
    std::size_t size() const {
        std::size_t count = 0;
        for (auto it = begin(); it != end(); ++it) ++count;
        return count;
    }
    // The text split.
    std::string_view text() const { return text_; }

  private:
    std::string_view text_;
    std::string_view separator_;
};

}  // namespace checking
