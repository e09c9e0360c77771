// Feeds arbitrary bytes, valid UTF-8 or not, through the text rules of the check: the record
// split, list_text, and the company, word and stock-code tests. Every byte of every text they
// give is read, so that an over-read cannot pass unseen. Every version of the substring search
// that this processor runs must give the plain version's answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "annotation_record.h"
#include "checking/full_check.h"
#include "checking/text_rules.h"
#include "substring.h"

namespace {

std::uint64_t hash(std::uint64_t h, std::string_view bytes) {
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

// Each needle searched for by every version; any disagreement stops the run.
std::uint64_t compare_substring_versions(std::string_view text,
                                         std::span<const std::string_view> needles) {
    static const auto versions = sheet::runnable(checking::substring_versions());
    std::uint64_t h = 0;
    for (const std::string_view needle : needles) {
        const bool plain = versions.front().run(text, needle);
        for (const auto& version : versions) {
            if (version.run(text, needle) != plain) {
                std::fprintf(stderr, "%.*s substring search differs from the plain one\n",
                             static_cast<int>(version.name.size()), version.name.data());
                std::abort();
            }
        }
        h = h * 2 + plain;
    }
    return h;
}

// Where the hash goes, so that none of the work is optimised away.
volatile std::uint64_t g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line is the news text, the rest an annotation record.
    const std::size_t newline = input.find('\n');
    const std::string_view text = input.substr(0, newline);
    const std::string_view record =
        newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
    const auto fields = checking::split_fields(record);
    std::uint64_t h = hash(14695981039346656037ull, checking::list_text(fields));
    const auto words = checking::split_words(fields.size() > 1 ? fields[1] : record);
    h = hash(h, checking::list_text(words));
    h += checking::check_name(text, fields[0]) + checking::check_data(text, words);
    if (const auto fault = checking::check_number(text, fields.back())) {
        h = hash(hash(h, fault->code), fault->found);
        h += static_cast<std::uint64_t>(fault->problem);
    }
    // The record's fields and words, and pieces of the text itself: its end and a stretch from
    // its middle, so that matches at the ends of the vector blocks come up.
    std::vector<std::string_view> needles(fields.begin(), fields.end());
    needles.insert(needles.end(), words.begin(), words.end());
    const std::size_t piece = text.empty() ? 0 : 1 + static_cast<unsigned char>(text[0]) % 40;
    needles.push_back(text.substr(text.size() - std::min(piece, text.size())));
    needles.push_back(text.substr(text.size() / 3, piece));
    h += compare_substring_versions(text, needles);
    g_sink = h;
    return 0;
}
