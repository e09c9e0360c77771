#include "substring.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/vector_versions.h"

namespace {

// The text and the needle each in a buffer of their exact size, so that the sanitizer sees a
// read past either.
struct Exact {
    explicit Exact(std::string_view s) : bytes(s.begin(), s.end()) {}
    std::string_view view() const { return {bytes.data(), bytes.size()}; }
    std::vector<char> bytes;
};

// Every version this processor runs gives `expected`.
testing::AssertionResult versions_give(std::string_view text, std::string_view needle,
                                       bool expected) {
    const Exact t(text), n(needle);
    for (const auto& version : sheet::runnable(checking::substring_versions())) {
        if (version.run(t.view(), n.view()) != expected)
            return testing::AssertionFailure()
                   << version.name << " gives " << !expected << " for "
                   << testing::PrintToString(std::string(needle)) << " in "
                   << testing::PrintToString(std::string(text));
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult versions_agree(std::string_view text, std::string_view needle) {
    return versions_give(text, needle, checking::substring_versions()[0].run(text, needle));
}

TEST(SubstringVersions, PlainFirstAndTheVectorVersionsBuiltOnX86) {
    testsupport::expect_plain_first_and_x86_versions(checking::substring_versions(), 3);
}

TEST(SubstringVersions, EdgeCases) {
    const std::string text48 = std::string(47, 'a') + "b";
    struct Case {
        const char* name;
        std::string text, needle;
        bool found;
    };
    const std::vector<Case> cases = {
        {"empty in empty", "", "", true},
        {"empty needle", "甲公司", "", true},
        {"needle in empty text", "", "a", false},
        {"needle longer than text", "甲公", "甲公司", false},
        {"needle is the text", "甲公司", "甲公司", true},
        {"one byte, found", "xyz", "z", true},
        {"one byte, not found", "xyz", "w", false},
        {"at the very end of 48 bytes", text48, "ab", true},
        {"first and last bytes only", text48, "aab", true},
        {"first and last byte match, middle not", std::string(40, 'a') + "axa", "aya", false},
        {"shared lead bytes", "乙公布甲公告了甲公司的", "甲公司", true},
        {"shared lead bytes, not found", "乙公布甲公告了甲公", "甲公司", false},
        {"bytes with the top bit set", std::string(33, '\x80') + "\xFF\x80\xFF", "\xFF\x80\xFF",
         true},
        {"NUL bytes", std::string("a\0b\0c", 5), std::string("\0c", 2), true},
        {"full-width parentheses around a code", "甲公司（600000）发布", "（600000）", true},
    };
    for (const Case& c : cases) EXPECT_TRUE(versions_give(c.text, c.needle, c.found)) << c.name;
}

// A needle at every place of texts up to three blocks of thirty-two and beyond, and the same
// needle with a middle byte changed, so that only its first and last bytes match: the places
// where the blocks of sixteen and thirty-two end and the last positions go one by one.
TEST(SubstringVersions, AgreeAtEveryPlaceAndBlockBoundary) {
    const std::string backgrounds[] = {"a", "甲乙丙丁"};
    const std::string needles[] = {"b",
                                   "bc",
                                   "公司",
                                   "b.c",
                                   "甲公司乙",
                                   "bcdefghijklmnopq",
                                   "甲公司甲公司甲公司甲公司",
                                   "bcdefghijklmnopqrstuvwxyz0123456789"};
    for (const std::string& background : backgrounds) {
        std::string fill;
        while (fill.size() < 100) fill += background;
        for (const std::string& needle : needles) {
            for (std::size_t length = 0; length <= 100; ++length) {
                for (std::size_t at = 0; at + needle.size() <= length; ++at) {
                    std::string text = fill.substr(0, length);
                    text.replace(at, needle.size(), needle);
                    ASSERT_TRUE(versions_give(text, needle, true)) << "at " << at;
                    if (needle.size() < 3) continue;
                    std::string near = needle;
                    near[needle.size() / 2] = '#';
                    ASSERT_TRUE(versions_agree(text, near)) << "at " << at;
                }
                ASSERT_TRUE(versions_agree(fill.substr(0, length), needle));
            }
        }
    }
}

// Chinese news text from a small set of characters, so that words occur and nearly occur, with
// needles taken from the text, made up, or taken from it with one byte changed.
TEST(SubstringVersions, AgreeOnRandomChineseText) {
    const std::vector<std::string> alphabet = {"甲", "乙", "公", "司", "股", "份", "有", "限",
                                               "发", "布", "（", "）", "6",  "0",  "A",  " "};
    std::mt19937 rng(14);
    const auto word = [&](std::size_t characters) {
        std::string s;
        for (std::size_t i = 0; i < characters; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string text = word(rng() % 120);
        std::string needle;
        switch (rng() % 3) {
            case 0: {
                const std::size_t at = text.empty() ? 0 : rng() % text.size();
                needle = text.substr(at, 1 + rng() % 20);
                break;
            }
            case 1:
                needle = word(1 + rng() % 4);
                break;
            default:
                needle = text.substr(text.empty() ? 0 : rng() % text.size(), 2 + rng() % 20);
                if (!needle.empty()) needle[rng() % needle.size()] ^= 0x01;
                break;
        }
        ASSERT_TRUE(versions_agree(text, needle)) << "round " << round;
    }
}

}  // namespace
