#include "checking/categories.h"

#include <algorithm>

namespace checking {

const std::vector<CategoryGroup>& category_groups() {
    static const std::vector<CategoryGroup> groups = {
        {"经营问题",
         {"产品上市", "业务变化", "关联问题", "产品问题", "产品价格变动", "销量、份额变动",
          "技术质控变动", "产能产量变动", "成本变动", "意外事故", "政府补贴", "资质变动",
          "项目问题", "减资破产", "整体停产停业", "经营性债务拖欠", "开展合作", "项目中标",
          "其他经营动态"}},
        {"管理问题", {"董监高变动", "高管政治地位提升", "管监高违纪", "员工变动", "其他管理问题"}},
        {"财务",
         {"利润公布", "利润预告", "资产变动", "财务造假", "变更会计师", "非标意见", "延期披露",
          "业绩更正", "大额借贷担保", "银行授信变动", "债务拖欠", "大额借贷", "其他财务动态"}},
        {"合规",
         {"行政处罚", "监管问询", "立案调查", "公司涉诉", "资产查封", "资金问题", "澄清公告",
          "公司申诉", "其他违规事件"}},
        {"信用", {"评级变动", "违约事件", "担保风险", "造假事件", "列为被执行人", "其他信用事件"}},
        {"投资并购", {"并购重组", "并购重组失败", "投资事件"}},
        {"融资", {"公司上市", "股票增发", "债权融资", "其他融资事件"}},
        {"行业", {"行业变动"}},
        {"股票",
         {"风险警示", "限售股解禁", "股票回购", "股权纠纷", "股票退市", "股票评级调整",
          "员工持股计划", "股利分配", "股价变动", "股票复牌", "股票挂牌", "股票停牌", "股份冻结",
          "其他股票相关事件"}},
        {"股东", {"股东增持", "股东减持", "股东质押", "解除质押", "股东违规", "股东变动"}},
        {"增资、减资", {"增加票面价值", "增加出资", "发行新股", "债转股", "其他增资事件", "减资"}},
        {"其他", {"----"}},
    };
    return groups;
}

const std::vector<std::string_view>& category_titles() {
    static const std::vector<std::string_view> titles = [] {
        std::vector<std::string_view> all;
        for (const CategoryGroup& group : category_groups()) {
            all.insert(all.end(), group.subcategories.begin(), group.subcategories.end());
        }
        return all;
    }();
    return titles;
}

bool is_category(std::string_view title) {
    static const std::vector<std::string_view> sorted = [] {
        std::vector<std::string_view> names = category_titles();
        std::sort(names.begin(), names.end());
        return names;
    }();
    return std::binary_search(sorted.begin(), sorted.end(), title);
}

}  // namespace checking
