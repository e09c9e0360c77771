#include "annotation_record.h"

namespace checking {

void split_at(std::string_view text, std::string_view separator,
              std::vector<std::string_view>& out) {
    out.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t hit = text.find(separator, start);
        if (hit == std::string_view::npos) break;
        out.push_back(text.substr(start, hit - start));
        start = hit + separator.size();
    }
    out.push_back(text.substr(start));
}

std::vector<std::string_view> split_fields(std::string_view record) {
    std::vector<std::string_view> fields;
    split_at(record, "##", fields);
    return fields;
}

std::vector<std::string_view> split_words(std::string_view field) {
    std::vector<std::string_view> words;
    split_at(field, "&&", words);
    return words;
}

}  // namespace checking
