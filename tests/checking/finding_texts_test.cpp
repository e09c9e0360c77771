#include "checking/finding_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using checking::FindingTexts;
using sheet::Cell;

// A shared string is kept once however often it is kept; every other text once each time; a
// view stays valid and unchanged while the table of shared strings grows under it.
TEST(FindingTexts, SharedStringsKeptOnceOthersEachTime) {
    struct Case {
        const char* name;
        std::uint32_t index;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"index 0", 0, "甲公司"},
        {"index 1", 1, "乙公司"},
        {"the largest index a cell can have", Cell::kNotShared - 1, "丙"},
        {"an empty text", 7, ""},
        {"far apart", 1u << 31, std::string(20000, 'x')},
    };
    FindingTexts texts;
    std::vector<std::string_view> first;
    for (const Case& c : cases)
        first.push_back(texts.keep(Cell::make_shared_text(c.text, c.index)));
    const std::size_t held = texts.size();
    // Enough other indexes to make the table grow several times while the first views live.
    std::vector<std::string> filler;
    for (std::uint32_t i = 100; i < 5100; ++i) filler.push_back("新闻" + std::to_string(i));
    for (std::uint32_t i = 100; i < 5100; ++i)
        EXPECT_EQ(texts.keep(Cell::make_shared_text(filler[i - 100], i)), filler[i - 100]);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        const Cell again =
            Cell::make_shared_text("another text under the same index", cases[k].index);
        const std::string_view kept = texts.keep(again);
        EXPECT_EQ(kept, cases[k].text);
        EXPECT_EQ(kept.data(), first[k].data());
        EXPECT_EQ(first[k], cases[k].text);
    }
    const std::size_t with_filler = texts.size();
    EXPECT_GT(with_filler, held);
    // The same index again costs nothing; a text that is not shared is copied every time.
    EXPECT_EQ(texts.keep(Cell::make_shared_text("新闻100", 100)), "新闻100");
    EXPECT_EQ(texts.size(), with_filler);
    const std::string_view a = texts.keep(Cell::make_text("甲公司"));
    const std::string_view b = texts.keep(Cell::make_text("甲公司"));
    EXPECT_EQ(a, b);
    EXPECT_NE(a.data(), b.data());
    EXPECT_EQ(texts.size(), with_filler + 2 * std::string("甲公司").size());
    EXPECT_EQ(texts.keep(Cell::make_number(12.5)), "12.5");
}

}  // namespace

namespace {

// Texts of every size, kept past the point where small texts move to blocks of huge pages, all
// read back intact at the end: no block is reused or given back while the texts live.
TEST(FindingTexts, ManyMegabytesOfTextsStayIntact) {
    checking::FindingTexts texts;
    std::vector<std::string> sources;
    std::vector<std::string_view> kept;
    std::size_t total = 0;
    for (std::size_t i = 0; total < (std::size_t{7} << 20); ++i) {
        // Mostly news-sized texts, now and then one large enough for a block of its own.
        const std::size_t size = i % 97 == 0 ? 40000 : 300 + i % 1200;
        std::string text(size, static_cast<char>('a' + i % 26));
        text += std::to_string(i);
        total += text.size();
        sources.push_back(std::move(text));
        kept.push_back(i % 2 == 0 ? texts.keep(sources.back())
                                  : texts.keep(sheet::Cell::make_shared_text(
                                        sources.back(), static_cast<std::uint32_t>(i))));
    }
    EXPECT_EQ(texts.size(), total);
    for (std::size_t i = 0; i < sources.size(); ++i) ASSERT_EQ(kept[i], sources[i]) << i;
}

// Blocks given back when one workbook's texts go are taken by the next workbook's: the texts of
// a workbook still held are never written over, and the next one's read back as kept.
TEST(FindingTexts, BlocksGivenBackServeTheNextTextsWhileOthersStayIntact) {
    struct Kept {
        std::vector<std::string> sources;
        std::vector<std::string_view> views;
    };
    const auto fill = [](checking::FindingTexts& texts, char mark, std::size_t bytes) {
        Kept kept;
        for (std::size_t i = 0, total = 0; total < bytes; ++i) {
            std::string text(200 + i % 900, mark);
            text += std::to_string(i);
            total += text.size();
            kept.sources.push_back(std::move(text));
        }
        for (const std::string& text : kept.sources) kept.views.push_back(texts.keep(text));
        return kept;
    };
    const auto intact = [](const Kept& kept) {
        for (std::size_t i = 0; i < kept.sources.size(); ++i)
            if (kept.views[i] != kept.sources[i]) return false;
        return true;
    };
    constexpr std::size_t kMegabytes = std::size_t{9} << 20;  // several large blocks each
    checking::FindingTexts held;
    const Kept first = fill(held, 'a', kMegabytes);
    for (const char mark : {'b', 'c', 'd'}) {
        auto gone = std::make_unique<checking::FindingTexts>();
        fill(*gone, mark, kMegabytes);
        gone.reset();
        checking::FindingTexts next;
        const Kept now = fill(next, static_cast<char>(mark + 10), kMegabytes);
        EXPECT_TRUE(intact(now)) << mark;
        EXPECT_TRUE(intact(first)) << mark;
    }
}

}  // namespace
