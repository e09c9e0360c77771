// make_page_workbook OUT.xls: the workbook the results page is tried on in a browser. Chinese
// news texts, a company named twice in one text, a missing entity word, a cell that holds markup,
// a row of each kind of finding, sound rows under three titles, then 1,200 format errors.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/xls_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_page_workbook OUT.xls\n");
        return 2;
    }
    using testsupport::annotation_row;
    testsupport::WorkbookSpec book;
    book.sheets.push_back(
        {.name = "标注",
         .rows = {
             annotation_row("编号", "新闻", "标注", "----"),
             annotation_row(101, "金桥银行(600001)发布年报，利润增长",
                            "金桥银行##年报&&利润##正##600001", "产品上市"),
             annotation_row(102, "金桥银行(600001)公告，金桥银行股价上涨",
                            "金桥银行##公告&&下跌##负##600001", "产品上市"),
             annotation_row(103, "银桥金行今日公告新产品", "金桥银行##新产品##正##无", "产品上市"),
             annotation_row(104, "华星科技新款智能终端上市", "华星科技##新款智能终端&&上市##正",
                            "产品上市"),
             annotation_row(105, "东方电气123公布年度报告", "东方电气##年度报告##中##123",
                            "业务变化"),
             annotation_row(106, "南方航空增开航线", "南方航空##航线", "业务变化"),
             annotation_row(107, "北方稀土(600111)产量提升", "北方稀土##产量##好##600111",
                            "产能产量变动"),
             annotation_row("<script>window.injected = 1</script>",
                            "<img src=x onerror=\"window.injected = 2\">金桥银行</textarea>",
                            "<script>window.injected = 3</script>##金桥银行##正##无", "产品上市"),
             annotation_row(109, "北方稀土(600111)产量下降", "北方稀土##产量##负##600111",
                            "产能产量变动"),
             annotation_row(110, "东方电气(600875)签约项目", "东方电气##签约##中##600875",
                            "业务变化"),
             annotation_row(111, "东方电气(600875)签约项目", "东方电气##签约##正##600875",
                            "业务变化"),
             annotation_row(112, "华星科技(600123)发布新品", "华星科技##新品##正##无", "产品上市"),
         }});
    // More findings than the page holds as markup, so the rest come from its data block.
    for (int k = 0; k < 1200; ++k) {
        const std::string company = "填充公司" + std::to_string(k);
        book.sheets.back().rows.push_back(
            annotation_row(200 + k, company + "发布词", company + "##词##正", "业务变化"));
    }
    const std::vector<std::uint8_t> bytes = testsupport::write_workbook(book);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
