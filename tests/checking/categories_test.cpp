/*
 * Fixes the category table by its group order, group sizes and selected names, then checks the
 * flat title list and the exact-match lookup built around the same names. A change to the table
 * has to be matched here.
 */
#include "checking/categories.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(CategoryGroups, TwelveGroupsOf87DistinctNamesInTableOrder) {
    const auto& groups = checking::category_groups();
    // Stops the test on a mismatch, since the loop below uses the same index for the groups and
    // the twelve expected shapes.
    ASSERT_EQ(groups.size(), 12u);
    const std::vector<std::pair<std::string_view, std::size_t>> shape = {
        {"经营问题", 19}, {"管理问题", 5}, {"财务", 13},      {"合规", 9},
        {"信用", 6},      {"投资并购", 3}, {"融资", 4},       {"行业", 1},
        {"股票", 14},     {"股东", 6},     {"增资、减资", 6}, {"其他", 1},
    };
    // The set drops duplicates. The group sizes add up to 87, so 87 entries at the end prove that
    // no name occurs twice, even across groups.
    std::set<std::string_view> names;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        EXPECT_EQ(groups[g].name, shape[g].first);
        EXPECT_EQ(groups[g].subcategories.size(), shape[g].second) << groups[g].name;
        names.insert(groups[g].subcategories.begin(), groups[g].subcategories.end());
    }
    EXPECT_EQ(names.size(), 87u);
    for (const auto& group : groups) EXPECT_FALSE(names.contains(group.name)) << group.name;

    EXPECT_EQ(groups[0].subcategories.front(), "产品上市");
    EXPECT_EQ(groups[0].subcategories[5], "销量、份额变动");
    EXPECT_EQ(groups[1].subcategories[1], "高管政治地位提升");
    EXPECT_EQ(groups[8].subcategories.back(), "其他股票相关事件");
    EXPECT_EQ(groups[10].subcategories.back(), "减资");
    EXPECT_EQ(groups[11].subcategories, std::vector<std::string_view>{"----"});

    const auto& titles = checking::category_titles();
    ASSERT_EQ(titles.size(), 87u);
    EXPECT_EQ(titles.front(), "产品上市");
    EXPECT_EQ(titles.back(), "----");
}

// Group names, a trailing space and three dashes instead of four are all refused.
TEST(IsCategory, OnlyTheExactNames) {
    EXPECT_TRUE(checking::is_category("产品上市"));
    EXPECT_TRUE(checking::is_category("----"));
    EXPECT_TRUE(checking::is_category("减资"));
    EXPECT_FALSE(checking::is_category("财务"));  // a group name
    EXPECT_FALSE(checking::is_category("利润公布 "));
    EXPECT_FALSE(checking::is_category(""));
    EXPECT_FALSE(checking::is_category("---"));
}

}  // namespace
