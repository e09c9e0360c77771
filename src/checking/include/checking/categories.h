#pragma once

#include <string_view>
#include <vector>

namespace checking {

// The two-level event taxonomy, in its fixed order.
struct CategoryGroup {
    std::string_view name;
    std::vector<std::string_view> subcategories;
};

// Twelve groups holding 87 names; the last group, "其他", holds only "----" (no category).
const std::vector<CategoryGroup>& category_groups();

// Whether the title is one of the 87 names (group names are not titles).
bool is_category(std::string_view title);

// The 87 names in table order, group by group.
const std::vector<std::string_view>& category_titles();

}  // namespace checking
