// Writes the sample workbook data_check.xls: about 200 annotated news rows of fictional
// companies, most of them sound, some with each kind of fault the check reports.
//
//   make_example [OUTPUT]   (default: data_check.xls in the working directory)

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/xls_writer.h"

namespace {

using testsupport::CellSpec;
using Row = std::vector<CellSpec>;

struct Company {
    std::string name;
    std::string code;
};

// A news item of one category: {n} is the company name, {c} its stock code.
struct Story {
    std::string title;
    std::string news;
    std::string words;
    std::string mark;
};

const std::vector<Company> kCompanies = {
    {"华星科技", "600123"}, {"东方电气设备", "601234"}, {"远航物流", "002345"},
    {"金桥银行", "601998"}, {"绿源环保", "300456"},     {"中原煤业", "600789"},
    {"海岳食品", "603321"}, {"天成医药", "000876"},     {"锦程地产", "600654"},
    {"博远软件", "300789"}, {"鼎盛化工", "002567"},     {"瑞丰汽车", "601566"},
    {"长青农业", "000998"}, {"新航航空", "600221"},     {"恒通证券", "601788"},
    {"南山矿业", "600333"},
};

const std::vector<Story> kStories = {
    {"产品上市", "{n}({c})今日宣布新款智能终端正式上市，首批订单超过预期。", "新款智能终端&&上市",
     "正"},
    {"利润公布", "{n}({c})公布年度报告，全年净利润同比增长 35%。", "年度报告&&净利润", "正"},
    {"利润预告", "{n}({c})发布业绩预告，预计上半年净利润同比下降约四成。", "业绩预告&&下降", "负"},
    {"董监高变动", "{n}({c})公告称，公司董事长因个人原因辞职，由副董事长代行职责。", "董事长&&辞职",
     "中"},
    {"行政处罚", "{n}({c})收到证监会行政处罚决定书，公司及相关责任人被罚款。",
     "行政处罚决定书&&罚款", "负"},
    {"股东减持", "{n}({c})公告，持股 5% 以上股东计划减持不超过 2% 股份。", "股东&&减持", "负"},
    {"股票回购", "{n}({c})拟以自有资金回购公司股份，回购金额不低于 1 亿元。", "回购", "正"},
    {"项目中标", "{n}({c})中标某省高速公路建设项目，中标金额约 12 亿元。", "中标&&项目", "正"},
    {"评级变动", "评级机构将{n}({c})的主体信用等级由 AA 下调至 AA-。", "信用等级&&下调", "负"},
    {"开展合作", "{n}({c})与多家高校签署战略合作协议，共建联合实验室。", "战略合作协议", "正"},
    {"股东质押", "{n}({c})控股股东将其持有的部分股份办理质押。", "控股股东&&质押", "中"},
    {"公司涉诉", "{n}({c})披露重大诉讼公告，涉案金额约 3.2 亿元。", "诉讼", "负"},
    {"并购重组", "{n}({c})筹划重大资产重组，拟收购同行业公司 100% 股权。", "资产重组&&收购", "中"},
    {"股票停牌", "{n}({c})因筹划重大事项，公司股票自今日起停牌。", "停牌", "中"},
    {"股利分配", "{n}({c})公布利润分配方案，每 10 股派发现金红利 3 元。", "现金红利", "正"},
    {"政府补贴", "{n}({c})近期累计收到政府补助资金 2300 万元。", "政府补助", "正"},
    {"产能产量变动", "{n}({c})新生产线投产，年产能提升三成。", "生产线&&产能", "正"},
    {"意外事故", "{n}({c})旗下一工厂发生火灾，暂无人员伤亡。", "火灾", "负"},
    {"债务拖欠", "{n}({c})未能按期偿付到期债务本息。", "到期债务", "负"},
    {"股价变动", "受行业利好影响，{n}({c})股价今日涨停。", "股价&&涨停", "正"},
    {"股票增发", "{n}({c})非公开发行股票申请获证监会核准。", "非公开发行", "中"},
    {"员工持股计划", "{n}({c})推出员工持股计划，覆盖核心员工逾千人。", "员工持股计划", "正"},
    {"限售股解禁", "{n}({c})将有约 1.5 亿股限售股于下周解禁上市流通。", "限售股&&解禁", "中"},
    {"监管问询", "{n}({c})收到交易所问询函，要求说明大额应收账款情况。", "问询函", "负"},
};

const std::vector<std::string> kSources = {"证券时报", "上海证券报", "中国证券报", "公司公告"};
const std::vector<std::string> kAnnotators = {"张敏", "李强", "王芳"};

std::string fill(std::string text, const Company& company) {
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{n}", company.name}, {"{c}", company.code}}) {
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
            text.replace(at, key.size(), value);
            at += value.size();
        }
    }
    return text;
}

std::string record(const std::string& company, const std::string& words, const std::string& mark,
                   const std::string& code) {
    return company + "##" + words + "##" + mark + "##" + code;
}

class Sheet {
  public:
    void add(CellSpec news, CellSpec annotation, CellSpec title) {
        const std::size_t k = rows_.size();
        rows_.push_back({20230000 + static_cast<double>(k), 45000 + static_cast<double>(k / 4),
                         kSources[k % kSources.size()], std::move(news), std::move(annotation),
                         kAnnotators[k % kAnnotators.size()], std::move(title)});
    }
    void add_sound(std::size_t i) {
        const Company& c = kCompanies[i % kCompanies.size()];
        const Story& s = kStories[(i * 5) % kStories.size()];
        add(fill(s.news, c), record(c.name, s.words, s.mark, c.code), s.title);
    }
    std::vector<Row> take() { return std::move(rows_); }
    void header() { rows_.push_back({"编号", "日期", "来源", "新闻", "标注", "标注人", "类别"}); }

  private:
    std::vector<Row> rows_;
};

// Rows with a fault of each kind, and sound rows that show the less obvious rules.
void add_special(Sheet& sheet, std::size_t n) {
    const Company& c = kCompanies[n % kCompanies.size()];
    const std::string launch = fill(kStories[0].news, c);
    const std::string profit = fill(kStories[1].news, c);
    switch (n) {
        // Record of three fields: a format error, also under "----".
        case 0:
            sheet.add(launch, c.name + "##新款智能终端&&上市##正", "产品上市");
            break;
        case 1:
            sheet.add(profit, c.name + "##年度报告##正", "----");
            break;
        case 2:
            sheet.add(fill(kStories[13].news, c), c.name + "##停牌##" + c.code, "股票停牌");
            break;
        // Company name not in the news text (a space in it never matches).
        case 3:
            sheet.add(launch, record(c.name + "股份有限公司", "上市", "正", c.code), "产品上市");
            break;
        case 4:
            sheet.add(fill(kStories[1].news, kCompanies[3]),
                      record("金 桥银行", "年度报告", "正", "601998"), "利润公布");
            break;
        case 5:
            sheet.add(fill(kStories[5].news, kCompanies[1]),
                      record("东方电器设备", "减持", "负", "601234"), "股东减持");
            break;
        // Entity words not in the news text.
        case 6:
            sheet.add(launch, record(c.name, "新款智能手机&&上市", "正", c.code), "产品上市");
            break;
        case 7:
            sheet.add(profit, record(c.name, "业绩快报", "正", c.code), "利润公布");
            break;
        case 8:
            sheet.add(fill(kStories[3].news, c), record(c.name, "董事长&&辞任", "中", c.code),
                      "董监高变动");
            break;
        // Abnormal marks: counted under 异常 and listed with the entity words.
        case 9:
            sheet.add(launch, record(c.name, "上市", "好", c.code), "产品上市");
            break;
        case 10:
            sheet.add(profit, record(c.name, "净利润", "正 ", c.code), "利润公布");
            break;
        case 11:
            sheet.add(fill(kStories[11].news, c), record(c.name, "诉讼", "", c.code), "公司涉诉");
            break;
        case 12:
            sheet.add(fill(kStories[6].news, c), record(c.name, "回购", "利好", c.code),
                      "股票回购");
            break;
        // Stock codes: "无" although the text names one, one that is not there, wrong lengths.
        case 13:
            sheet.add(launch, record(c.name, "上市", "正", "无"), "产品上市");
            break;
        case 14:
            sheet.add(profit, record(c.name, "净利润", "正", "600124"), "利润公布");
            break;
        case 15:
            sheet.add(c.name + "（证券代码 6001230）新生产线投产，年产能提升三成。",
                      record(c.name, "产能", "正", "6001230"), "产能产量变动");
            break;
        case 16:
            sheet.add(c.name + "（代码 123）旗下一工厂发生火灾。",
                      record(c.name, "火灾", "负", "123"), "意外事故");
            break;
        // Records the check cannot take through: two fields, no "##" at all, cells not text.
        case 17:
            sheet.add(fill(kStories[6].news, c), c.name + "##回购", "股票回购");
            break;
        case 18:
            sheet.add(fill(kStories[5].news, c), c.name + " 减持 负 " + c.code, "股东减持");
            break;
        case 19:
            sheet.add(20230514, record(c.name, "上市", "正", c.code), "产品上市");
            break;
        case 20:
            sheet.add(launch, 600123, "产品上市");
            break;
        // Sound rows worth a look: further titles, five fields, codes without parentheses.
        case 21:
            sheet.add(profit, record(c.name, "年度报告", "正", c.code), "财务");
            break;
        case 22:
            sheet.add(launch, record(c.name, "上市", "中", c.code), "产品上市 ");
            break;
        case 23:
            sheet.add(c.name + "(" + c.code + ")宣布布局储能电池业务。",
                      record(c.name, "储能电池", "正", c.code), "新能源");
            break;
        case 24:
            sheet.add(c.name + "(" + c.code + ")海外子公司在东南亚设立区域总部。",
                      record(c.name, "海外子公司&&区域总部", "中", c.code), "海外业务拓展情况说明");
            break;
        case 25:
            sheet.add(launch, record(c.name, "上市", "正", c.code) + "##已复核", "产品上市");
            break;
        case 26:
            sheet.add(c.name + "（" + c.code + "）发生火灾。", record(c.name, "火灾", "负", "无"),
                      "意外事故");
            break;
        case 27:
            sheet.add("市场综述：今日两市成交额放大。", "无##成交额##中##无", "----");
            break;
        case 28:
            sheet.add("央行开展公开市场操作。", CellSpec::make_blank(), "----");
            break;
        case 29:
            sheet.add(c.name + "新设子公司。", record(c.name, "子公司", "负", "无"), "新能源");
            break;
        default:
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path out =
        argc > 1 ? std::filesystem::path(std::u8string(argv[1], argv[1] + std::strlen(argv[1])))
                 : std::filesystem::path(u8"data_check.xls");
    Sheet sheet;
    sheet.header();
    std::size_t special = 0;
    for (std::size_t i = 0; i < 170; ++i) {
        sheet.add_sound(i);
        if (i % 5 == 2 && special < 30) add_special(sheet, special++);
    }

    testsupport::WorkbookSpec book;
    book.sheets.push_back({.name = "标注", .rows = sheet.take()});
    book.sheets.push_back(
        {.name = "说明",
         .rows = {{"列"}, {"A 编号，D 新闻，E 标注（公司##实体词##正/中/负##股票代码），G 类别"}}});
    const std::vector<std::uint8_t> bytes = testsupport::write_workbook(book);
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "make_example: cannot write %s\n", argv[argc > 1 ? 1 : 0]);
        return 1;
    }
    return 0;
}
