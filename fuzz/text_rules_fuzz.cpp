// Feeds arbitrary bytes, valid UTF-8 or not, through the text rules of the check: the record
// split, list_text, and the company, word and stock-code tests.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "checking/annotation_record.h"
#include "checking/full_check.h"
#include "checking/text_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line is the news text, the rest an annotation record.
    const std::size_t newline = input.find('\n');
    const std::string_view text = input.substr(0, newline);
    const std::string_view record =
        newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
    const auto fields = checking::split_fields(record);
    std::size_t sink = checking::list_text(fields).size();
    const auto words = checking::split_words(fields.size() > 1 ? fields[1] : record);
    sink += checking::list_text(words).size();
    sink += checking::check_name(text, fields[0]) + checking::check_data(text, words);
    if (auto tail = checking::check_number(text, fields.back())) sink += tail->size();
    return sink == 1 ? 0 : 0;
}
