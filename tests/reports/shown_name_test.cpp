#include "reports/shown_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct NameCase {
    std::string name;
    std::string shown;
    std::string escaped;
};

TEST(ShownName, BytesThatBreakALineOrAreNoTextAsPercentHex) {
    const std::vector<NameCase> cases = {
        {"data_check.xls", "data_check.xls", "data_check.xls"},
        {"标注 一月.xlsx", "标注 一月.xlsx", "标注 一月.xlsx"},
        {"a\tb\r\nc.xls", "a%09b%0D%0Ac.xls", "a%09b%0D%0Ac.xls"},
        {"100%.xls", "100%.xls", "100%25.xls"},
        {"a%09b.xls", "a%09b.xls", "a%2509b.xls"},
        {std::string("a\0b", 3), "a%00b", "a%00b"},
        {"\x1b[1A\x7f", "%1B[1A%7F", "%1B[1A%7F"},
        // C1 controls, the line and paragraph separators: line ends to some readers.
        {"a\xc2\x85"
         "b\xe2\x80\xa8"
         "c\xe2\x80\xa9",
         "a%C2%85b%E2%80%A8c%E2%80%A9", "a%C2%85b%E2%80%A8c%E2%80%A9"},
#ifndef _WIN32
        // Windows names are UTF-16 text, so these occur elsewhere only.
        // Not UTF-8: a lone byte, a sequence cut short (at the end too), an over-long form, a
        // surrogate; the characters around them kept.
        {"a\xff"
         "b.xls",
         "a%FFb.xls", "a%FFb.xls"},
        {"\xe7\x94"
         "x\xe7\x94",
         "%E7%94x%E7%94", "%E7%94x%E7%94"},
        {"\xc0\xaf\xed\xa0\x80"
         "甲",
         "%C0%AF%ED%A0%80甲", "%C0%AF%ED%A0%80甲"},
#endif
    };
    for (const NameCase& c : cases) {
        const std::filesystem::path path(std::u8string(c.name.begin(), c.name.end()));
        EXPECT_EQ(reports::shown_name(path), c.shown) << c.shown;
        EXPECT_EQ(reports::escaped_name(path), c.escaped) << c.shown;
    }
}

}  // namespace
