// The per-row checks of the full check: check_name, check_data, check_number, count_mark.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "checking/full_check.h"

namespace {

TEST(CheckName, ContiguousSubstring) {
    EXPECT_TRUE(checking::check_name("甲公司(600001)新产品上市", "甲公司"));
    EXPECT_TRUE(checking::check_name("任何文字", ""));
    EXPECT_TRUE(checking::check_name("", ""));
    EXPECT_FALSE(checking::check_name("乙公司(600001)新产品上市", "甲公司"));
    EXPECT_FALSE(checking::check_name("甲X公司", "甲公司"));
    // The search text has lost its spaces but the record keeps its own.
    EXPECT_FALSE(checking::check_name("甲公司新产品", "甲 公司"));
    // No width folding: a full-width letter is another character.
    EXPECT_FALSE(checking::check_name("ＡＢＣ公司", "ABC公司"));
}

TEST(CheckName, AgreesWithAPlainSearchAtEveryPlace) {
    // A few pieces that share bytes, so candidates that match at both ends but not between
    // turn up at every offset, in and past every sixteen-byte block.
    const char* const pieces[] = {"甲", "乙", "公司", "(", "6", " ", "ab"};
    std::mt19937 rng(5);
    auto random_text = [&](std::size_t pieces_count) {
        std::string s;
        for (std::size_t i = 0; i < pieces_count; ++i) s += pieces[rng() % std::size(pieces)];
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string text = random_text(rng() % 40);
        const std::string company = random_text(1 + rng() % 4);
        EXPECT_EQ(checking::check_name(text, company), text.find(company) != std::string::npos)
            << text << " / " << company;
    }
}

TEST(CheckData, EveryWordMustOccur) {
    using Words = std::vector<std::string_view>;
    EXPECT_TRUE(checking::check_data("新产品上市", Words{"新产品", "上市"}));
    EXPECT_TRUE(checking::check_data("新产品上市", Words{""}));
    EXPECT_TRUE(checking::check_data("新产品上市", Words{"上市", ""}));
    EXPECT_FALSE(checking::check_data("新产品上市", Words{"新产品", "涨价"}));
    EXPECT_FALSE(checking::check_data("新产品上市", Words{"涨价", "新产品"}));
}

using checking::StockProblem;

struct NumberCase {
    std::string text;
    std::string code;
    std::optional<StockProblem> problem;
    std::string found = {};  // the code in the text, for a field that says 无
};

class CheckNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(CheckNumber, SaysWhatIsWrongWithAFaultyCode) {
    const NumberCase& c = GetParam();
    const std::optional<checking::StockCodeFault> fault = checking::check_number(c.text, c.code);
    if (!c.problem) {
        EXPECT_FALSE(fault) << c.text << " / " << c.code;
        return;
    }
    ASSERT_TRUE(fault) << c.text << " / " << c.code;
    EXPECT_EQ(*fault, (checking::StockCodeFault{c.code, *c.problem, c.found}))
        << c.text << " / " << c.code;
}

const std::optional<StockProblem> kSound;
const std::optional<StockProblem> kNotFound = StockProblem::not_found;
const std::optional<StockProblem> kWrongLength = StockProblem::wrong_length;

INSTANTIATE_TEST_SUITE_P(
    Codes, CheckNumber,
    testing::Values(
        // 无: the first code in parentheses is found.
        NumberCase{"甲公司(600001新产品", "无", StockProblem::code_in_text, "600001"},
        NumberCase{"甲公司(600001)与乙公司(000002)", "无", StockProblem::code_in_text, "600001"},
        NumberCase{"甲公司无代码", "无", kSound},
        NumberCase{"甲(12)乙(1234567)", "无", StockProblem::code_in_text,
                   "123456"},                      // a long run gives its first six
        NumberCase{"甲(123)", "无", kSound},       // three digits are no code
        NumberCase{"甲（600001）", "无", kSound},  // full-width parenthesis
        NumberCase{"甲(６０００１)", "无", StockProblem::code_in_text,
                   "６０００１"},  // full-width digits are Nd
        NumberCase{"甲(١٢٣٤)", "无", StockProblem::code_in_text, "١٢٣٤"},  // Arabic-Indic digits
        NumberCase{"甲((1234", "无", StockProblem::code_in_text, "1234"},
        NumberCase{"甲(12a34(5678", "无", StockProblem::code_in_text, "5678"},
        // Not found: the code is missing while the text holds a code in parentheses.
        NumberCase{"甲公司(600001)", "600002", kNotFound},
        NumberCase{"甲公司(600001)", "", kSound},  // an empty code always occurs
        NumberCase{"甲公司600002", "600002", kSound},
        NumberCase{"甲公司没有代码", "600002", kSound},  // missing, but nothing in parentheses
        NumberCase{"甲公司(600001)", "ABC", kNotFound},
        NumberCase{"甲公司ABC(600001)", "ABC", kSound},
        // Length: digits only, counted in characters, 4 to 6 of them.
        NumberCase{"代码123", "123", kWrongLength},
        NumberCase{"代码1234567", "1234567", kWrongLength},
        NumberCase{"代码12345", "12345", kSound}, NumberCase{"代码1234", "1234", kSound},
        NumberCase{"代码123456", "123456", kSound},
        NumberCase{"代码１２３", "１２３", kWrongLength},        // full-width digits
        NumberCase{"代码６００００１", "６００００１", kSound},  // six characters, 18 bytes
        NumberCase{"代码²³", "²³", kWrongLength},                // numeric type Digit
        NumberCase{"代码一二三", "一二三", kSound},              // numeric type Numeric: not digits
        NumberCase{"代码12a", "12a", kSound}, NumberCase{"代码", "", kSound},
        NumberCase{"代码123(600001)", "123", kWrongLength}));

TEST(CountDetail, CountsPerTitleAndGivesBackAbnormalMarks) {
    checking::CountTable table = checking::make_count_table();
    ASSERT_EQ(table.entries.size(), 87u);
    EXPECT_EQ(table.entries.front().title, "产品上市");

    EXPECT_EQ(checking::count_mark(table, "产品上市", "正"), std::nullopt);
    EXPECT_EQ(checking::count_mark(table, "产品上市", "中"), std::nullopt);
    EXPECT_EQ(checking::count_mark(table, "产品上市", "负"), std::nullopt);
    EXPECT_EQ(checking::count_mark(table, "产品上市", "正"), std::nullopt);
    EXPECT_EQ(checking::count_mark(table, "产品上市", "好"), std::optional<std::string_view>("好"));
    EXPECT_EQ(checking::count_mark(table, "产品上市", ""), std::optional<std::string_view>(""));
    EXPECT_EQ(checking::count_mark(table, "产品上市", "正 "),
              std::optional<std::string_view>("正 "));
    EXPECT_EQ(table.entries.front().counts, (checking::MarkCounts{2, 1, 1, 3}));

    // Titles outside the table join at the end, in the order first counted.
    EXPECT_EQ(checking::count_mark(table, "新类别", "负"), std::nullopt);
    EXPECT_EQ(checking::count_mark(table, "财务", "坏"), std::optional<std::string_view>("坏"));
    EXPECT_EQ(checking::count_mark(table, "新类别", "负"), std::nullopt);
    ASSERT_EQ(table.entries.size(), 89u);
    EXPECT_EQ(table.entries[87].title, "新类别");
    EXPECT_EQ(table.entries[87].counts, (checking::MarkCounts{0, 0, 2, 0}));
    EXPECT_EQ(table.entries[88].title, "财务");
    EXPECT_EQ(table.entries[88].counts, (checking::MarkCounts{0, 0, 0, 1}));
}

}  // namespace
