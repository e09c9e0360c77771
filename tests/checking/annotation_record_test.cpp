/*
 * Pins down how an annotation record is cut into fields at "##" and a field into words at "&&".
 * The expected pieces are owned strings, so the views returned by the splitters are copied through
 * strings() before they are compared.
 */
#include "annotation_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

Pieces strings(const std::vector<std::string_view>& views) {
    return {views.begin(), views.end()};
}

struct SplitCase {
    std::string text;
    Pieces fields;
};

class SplitFields : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitFields, KeepsEmptyPiecesAndSplitsLeftToRight) {
    EXPECT_EQ(strings(checking::split_fields(GetParam().text)), GetParam().fields);
}

// A text with n separators gives n + 1 pieces, so the empty text gives one empty piece. In "a###b"
// the first two signs separate and the third opens the next piece, "#b". The "&&" inside a field
// stays untouched at this level.
INSTANTIATE_TEST_SUITE_P(Records, SplitFields,
                         testing::Values(SplitCase{"a##b##c##d", {"a", "b", "c", "d"}},
                                         SplitCase{"a##b##c", {"a", "b", "c"}},
                                         SplitCase{"a##b##c##d##e", {"a", "b", "c", "d", "e"}},
                                         SplitCase{"", {""}}, SplitCase{"a##b", {"a", "b"}},
                                         SplitCase{"a####b", {"a", "", "b"}},
                                         SplitCase{"a##", {"a", ""}},
                                         SplitCase{"a###b", {"a", "#b"}}, SplitCase{"##", {"", ""}},
                                         // Full-width number signs are not separators.
                                         SplitCase{"甲＃＃乙", {"甲＃＃乙"}},
                                         SplitCase{"甲公司##新产品&&上市##正##600001",
                                                   {"甲公司", "新产品&&上市", "正", "600001"}}));

TEST(SplitWords, SplitsAtDoubleAmpersandKeepingEmptyWords) {
    const std::vector<std::pair<std::string, Pieces>> cases = {
        {"", {""}},
        {"x&&", {"x", ""}},
        {"新产品&&上市", {"新产品", "上市"}},
        {"a&&&b", {"a", "&b"}},
        {"a&b", {"a&b"}},
    };
    for (const auto& [field, words] : cases) {
        EXPECT_EQ(strings(checking::split_words(field)), words) << field;
    }
}

// The first call leaves four pieces in the vector; the second must drop them all and leave the
// single piece "x".
TEST(SplitAt, ReusedVectorHoldsOnlyTheNewPieces) {
    std::vector<std::string_view> out;
    checking::split_at("a##b##c##d", "##", out);
    checking::split_at("x", "##", out);
    EXPECT_EQ(strings(out), Pieces{"x"});
}

}  // namespace
