/*
 * Checks the HTML page that shows a workbook's findings, from the escaping of single strings up to
 * the files on disk. Most tests build a CheckResult by hand, render it to a string and search that
 * string for exact pieces of markup, so a change in attribute order or quoting in the renderer
 * breaks them. One test instead writes a small workbook, runs the real check on it and reads the
 * rows back, which ties row numbers, cell texts and marks together. The last test covers the index
 * that links the pages of several workbooks.
 */
#include "reports/check_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "checking/full_check.h"
#include "html_text.h"
#include "report_test_util.h"
#include "support/xls_writer.h"

namespace reports_test {
namespace {

using checking::Finding;
using checking::ListKind;
using reports::RowTexts;
using reports::html::Needle;
using reports::html::NeedleKind;

// Counts without overlap, as the search resumes behind each hit: "aa" occurs once in "aaa". The
// piece must not be empty, or the search would stay at one place forever.
std::size_t occurrences(std::string_view text, std::string_view piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos;
         at = text.find(piece, at + piece.size()))
        ++n;
    return n;
}

TEST(HtmlText, EscapesMarkupAndReplacesWhatIsNotUtf8) {
    // Bytes that can still begin a character are replaced together, others singly: \xE9\x87 is a
    // valid start cut short and gives one U+FFFD, while \xA0 can't follow \xED, so the surrogate's
    // three bytes give three. Tab, CR and LF pass through, other control characters don't. The
    // literal "a\xFF" "b" is split because a hex escape would take the b as another digit, and the
    // NUL case passes its length because the text would otherwise end at the NUL.
    const struct {
        std::string text;
        std::string html;
    } cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"</textarea><b>", "&lt;/textarea&gt;&lt;b&gt;"},
        {"\"&'", "&quot;&amp;&#39;"},
        {"&amp;", "&amp;amp;"},
        {"金桥银行（600001）", "金桥银行（600001）"},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        {"a\xE9\x87", "a\uFFFD"},                // a character cut short at the end
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // an overlong "/"
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a UTF-16 surrogate
        {std::string("a\0b", 3),
         "a\uFFFD"
         "b"},  // NUL
        {"\x01\x7F", "\uFFFD\uFFFD"},
        {"tab\tline\r\n", "tab\tline\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(reports::html::escaped(c.text), c.html) << c.text;
}

TEST(HtmlText, MarksEveryOccurrenceWhereTheCheckFindsIt) {
    // found[i] tells whether needles[i] occurs at least once. The classes are mc for a company, mw
    // for a word and ms for a stock code. Where needles overlap, the text is cut at their borders:
    // 金桥银行 with the word 银行 inside it becomes 金桥 with mc and 银行 with "mc mw", so marks need no
    // nesting. In "aaa" the needle "aa" takes the first two letters and the search goes on behind
    // them, which leaves one plain a.
    const struct {
        const char* what;
        std::string text;
        std::vector<Needle> needles;
        std::string html;
        std::vector<bool> found;
    } cases[] = {
        {"a company named twice",
         "金桥银行公告：金桥银行上涨",
         {{"金桥银行", NeedleKind::company}},
         "<mark class=\"mc\">金桥银行</mark>公告：<mark class=\"mc\">金桥银行</mark>上涨",
         {true}},
        {"a missing word is not marked",
         "新产品上市",
         {{"新产品", NeedleKind::word}, {"涨价", NeedleKind::word}},
         "<mark class=\"mw\">新产品</mark>上市",
         {true, false}},
        {"ASCII spaces are skipped, and marked inside the word",
         "甲公司 (600001) 新产品 上市",
         {{"新产品上市", NeedleKind::word}, {"600001", NeedleKind::code}},
         "甲公司 (<mark class=\"ms\">600001</mark>) <mark class=\"mw\">新产品 上市</mark>",
         {true, true}},
        {"an ideographic space is text",
         "甲\u3000公司",
         {{"甲公司", NeedleKind::company}},
         "甲\u3000公司",
         {false}},
        {"overlapping needles carry both classes",
         "金桥银行",
         {{"金桥银行", NeedleKind::company}, {"银行", NeedleKind::word}},
         "<mark class=\"mc\">金桥</mark><mark class=\"mc mw\">银行</mark>",
         {true, true}},
        {"markup in text and needle stays text",
         "a<b>c",
         {{"<b>", NeedleKind::word}},
         "a<mark class=\"mw\">&lt;b&gt;</mark>c",
         {true}},
        {"an empty needle marks nothing", "甲公司", {{"", NeedleKind::company}}, "甲公司", {false}},
        {"a byte that is not UTF-8 beside a needle",
         "\xFF甲公司",
         {{"甲公司", NeedleKind::company}},
         "\uFFFD<mark class=\"mc\">甲公司</mark>",
         {true}},
        {"occurrences do not overlap",
         "aaa",
         {{"aa", NeedleKind::word}},
         "<mark class=\"mw\">aa</mark>a",
         {true}},
    };
    for (const auto& c : cases) {
        // Needles are given as raw text, not escaped, since the match is made on the cell's text
        // and the escaping comes with the output.
        const reports::html::MarkedText marked = reports::html::mark_needles(c.text, c.needles);
        EXPECT_EQ(marked.html, c.html) << c.what;
        EXPECT_EQ(marked.found, c.found) << c.what;
    }
}

// The id and the texts the finding refers to must outlive it.
Finding finding(std::size_t row, std::string_view id, Finding::What what) {
    return Finding{row, id, std::move(what)};
}

// The page of a result that holds the one finding, with its row's texts.
std::string page_of(const Finding& f, const RowTexts& texts) {
    checking::CheckResult result = sample_result();
    // The row count is raised to the finding's row, so the finding doesn't lie beyond the rows the
    // result claims to have.
    result.rows = f.row;
    // The list is derived from the finding itself, so one helper serves the different kinds; an
    // AbnormalMark, for example, lands in the entity list beside WordsMissing.
    result.list(checking::list_of(checking::kind_of(f))).push_back(f);
    const RowTexts rows[] = {texts};
    return reports::render_check_page(result, rows, kWorkbook, "2026-05-01 08:30:00 UTC");
}

TEST(CheckPage, SaysWhatWasWrongAndMarksTheRecordInTheNews) {
    using checking::StockProblem;
    // Each case pairs a finding with the texts of its row, and the row numbers differ so that a
    // failure names its case. In row 8 the words 新产品&&涨价 are judged one by one: 新产品 is in the news
    // and gets marked, 涨价 is not and is the only one reported. In row 9 the record says 无, so the
    // code marked in the news comes from the finding, not from the record.
    const struct {
        Finding finding;
        RowTexts texts;
        std::string kind;                   // the list it is filtered with
        std::vector<std::string> expected;  // pieces of the page
    } cases[] = {
        {finding(7, "20230007", checking::CompanyMissing{"金桥银行"}),
         {7, "银桥金行今日公告", "金桥银行##公告##正##无"},
         "company",
         {"<span class=\"what\">公司名称「金桥银行」不在新闻内容中</span>",
          "<span class=\"missing company\">金桥银行</span>（不在新闻内容中）",
          "<span class=\"found word\">公告</span>", "<span class=\"kind\">公司名错误</span>"}},
        {finding(8, "20230008", checking::WordsMissing{"新产品&&涨价", "甲公司(600001)新产品上市"}),
         {8, "甲公司(600001)新产品上市", "甲公司##新产品&&涨价##正##600001"},
         "entity",
         {"实体词「涨价」不在新闻内容中", "<span class=\"missing word\">涨价</span>",
          "<mark class=\"mc\">甲公司</mark>(<mark class=\"ms\">600001</mark>)<mark "
          "class=\"mw\">新产品</mark>上市",
          "<span class=\"found code\">600001</span>"}},
        {finding(9, "20230009",
                 checking::StockCodeFault{"无", StockProblem::code_in_text, "600001"}),
         {9, "甲公司(600001)上市", "甲公司##上市##正##无"},
         "stock",
         {"股票代码为「无」，但新闻内容中有股票代码「600001」",
          "(<mark class=\"ms\">600001</mark>)",
          "无（新闻内容中有股票代码 <span class=\"found code\">600001</span>）"}},
        {finding(10, "20230010", checking::StockCodeFault{"600002", StockProblem::not_found, ""}),
         {10, "甲公司(600001)上市", "甲公司##上市##正##600002"},
         "stock",
         {"股票代码「600002」未在新闻内容中找到", "<span class=\"missing code\">600002</span>"}},
        {finding(11, "20230011", checking::StockCodeFault{"123", StockProblem::wrong_length, ""}),
         {11, "甲公司123上市", "甲公司##上市##正##123"},
         "stock",
         {"股票代码「123」长度错误", "<span class=\"found code\">123</span>"}},
        {finding(12, "20230012", checking::AbnormalMark{"好"}),
         {12, "甲公司上市", "甲公司##上市##好##无"},
         "entity",
         {"标注「好」不是「正」「中」「负」之一", "<span class=\"kind\">异常标注</span>"}},
        {finding(13, "20230013", checking::FormatError{"甲公司##上市##正"}),
         {13, "甲公司上市", "甲公司##上市##正"},
         "format",
         {"标注有 3 个字段", "「甲公司」、「上市」、「正」"}},
        {finding(14, "20230014", checking::BrokenOff{"甲公司##上市"}),
         {14, "甲公司上市", "甲公司##上市"},
         "unknown",
         {"检查未能完成", "<td class=\"record\">甲公司##上市</td>"}},
    };
    for (const auto& c : cases) {
        const std::string page = page_of(c.finding, c.texts);
        const std::string context = "row " + std::to_string(c.finding.row);
        // The tag is matched up to its '>', which also proves that the finding is not hidden when
        // no selection is passed.
        EXPECT_NE(page.find("<li class=\"k-" + c.kind + "\" data-kind=\"" + c.kind +
                            "\" data-row=\"" + std::to_string(c.finding.row) + "\">"),
                  std::string::npos)
            << context;
        EXPECT_NE(page.find("<span class=\"id\">" + std::string(c.finding.id) + "</span>"),
                  std::string::npos)
            << context;
        for (const std::string& piece : c.expected)
            EXPECT_NE(page.find(piece), std::string::npos) << context << ": " << piece;
    }
}

TEST(CheckPage, CellTextNeverBecomesMarkupAndThePageFetchesNothing) {
    // The one string tries to open a script, to close two elements and to leave an attribute in
    // either kind of quotes. It is used as id, company, news and record, so it passes through
    // several places of the page.
    const std::string injected = "<script>alert(1)</script></textarea>\"'&";
    const Finding f = finding(2, injected, checking::CompanyMissing{injected});
    const std::string page = page_of(f, {2, injected, injected + "##" + injected + "##正##无"});
    EXPECT_EQ(occurrences(page, "<script"), 1U);  // the page's own
    EXPECT_EQ(occurrences(page, "</textarea>"), 0U);
    // The escaped text has to be there as well; counting tags alone would also pass if the page
    // had dropped the text.
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;&lt;/textarea&gt;&quot;&#39;&amp;"),
              std::string::npos);
    // The policy is matched only up to its first directive, so what the page allows itself after
    // default-src 'none' is open to change.
    EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                        "'none';"),
              std::string::npos);
    // These are the ways markup and styles load something; the leading space keeps the first two
    // to attributes.
    for (std::string_view fetching : {" src=", " href=", "url(", "@import"})
        EXPECT_EQ(page.find(fetching), std::string::npos) << fetching;
}

// Four findings in three lists, out of row order: stock row 3, company row 5, entity rows 2, 4.
checking::CheckResult four_findings() {
    checking::CheckResult result = sample_result();
    // Nine rows against four findings keeps the two numbers apart when the page is searched for
    // them.
    result.rows = 9;
    result.list(ListKind::stock)
        .push_back(finding(
            3, "c", checking::StockCodeFault{"1", checking::StockProblem::wrong_length, ""}));
    result.list(ListKind::company).push_back(finding(5, "e", checking::CompanyMissing{"x"}));
    result.list(ListKind::entity).push_back(finding(2, "b", checking::AbnormalMark{"好"}));
    result.list(ListKind::entity).push_back(finding(4, "d", checking::AbnormalMark{"坏"}));
    return result;
}

TEST(CheckPage, ListsFindingsInRowOrderAndCountsThem) {
    const checking::CheckResult result = four_findings();
    // No texts for the rows: each still shows what was wrong.
    const std::string page = reports::render_check_page(result, {}, kWorkbook, "then");
    std::vector<std::size_t> rows;
    // Ten is the length of data-row=", so the substring starts at the digits, and stoul stops at
    // the closing quote.
    for (std::size_t at = page.find("data-row=\""); at != std::string::npos;
         at = page.find("data-row=\"", at + 1))
        rows.push_back(std::stoul(page.substr(at + 10)));
    // The findings were added as rows 3, 5, 2 and 4 in three lists, so the order 2, 3, 4, 5 shows
    // that the page merges the lists by row and doesn't print them one after the other.
    EXPECT_EQ(rows, (std::vector<std::size_t>{2, 3, 4, 5}));
    EXPECT_NE(page.find("<span id=\"total\">4</span>"), std::string::npos);
    EXPECT_NE(page.find("<td data-kind=\"entity\">2</td>"), std::string::npos);
    EXPECT_NE(page.find("<td id=\"rows\">9</td>"), std::string::npos);
    // The fallback sentence has to appear once for each of the four findings.
    EXPECT_EQ(occurrences(page, "这一行的内容未能再次读取"), 4U);
}

// The page opens on the lists it was written for, with and without its script: the filter's
// boxes start so, and the other lists' findings start hidden.
TEST(CheckPage, StartsWithTheListsItWasWrittenFor) {
    // With the findings of four_findings, company and stock switched on leave rows 5 and 3 visible
    // and hide the entity rows 2 and 4, so shown is "2" while the total stays 4. The lists format
    // and unknown have no findings there, so they change the boxes and the note but no row.
    const struct {
        std::array<bool, 5> on;  // format, company, entity, stock, unknown
        std::string checked;
        std::vector<std::size_t> hidden_rows;
        std::string shown;
        std::string note;  // "" when there is none
    } cases[] = {
        {{1, 1, 1, 1, 1}, "format,company,entity,stock,unknown", {}, "4", ""},
        {{0, 1, 0, 1, 0}, "company,stock", {2, 4}, "2", "这里只列出：公司名称、股票代码。"},
        {{1, 0, 1, 0, 1},
         "format,entity,unknown",
         {3, 5},
         "2",
         "这里只列出：标注格式、标注实体、未知错误。"},
        {{0, 0, 0, 0, 0}, "", {2, 3, 4, 5}, "0", "没有选择任何种类，这里不列出问题。"},
    };
    const checking::CheckResult result = four_findings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.checked);
        reports::CheckSelections shown;
        shown.on = c.on;
        const std::string page = reports::render_check_page(result, {}, kWorkbook, "then", shown);
        std::vector<std::string> checked;
        // The text ends right behind the opening quote of the value, so the box's kind runs from
        // there to the next quote.
        const std::string box = "<input type=\"checkbox\" checked value=\"";
        for (std::size_t at = page.find(box); at != std::string::npos; at = page.find(box, at + 1))
            checked.push_back(
                page.substr(at + box.size(), page.find('"', at + box.size()) - at - box.size()));
        std::string joined;
        for (const std::string& kind : checked) joined += (joined.empty() ? "" : ",") + kind;
        EXPECT_EQ(joined, c.checked);
        // Boxes that start unchecked must still be on the page, or their lists could not be
        // switched on later.
        EXPECT_EQ(occurrences(page, "<input type=\"checkbox\""), 5U);
        std::vector<std::size_t> hidden;
        // The leading quote closes the class attribute, so this matches only a finding whose tag
        // has hidden directly after its class. The row number is then read from the next data-row,
        // which belongs to the same tag.
        for (std::size_t at = page.find("\" hidden data-kind="); at != std::string::npos;
             at = page.find("\" hidden data-kind=", at + 1))
            hidden.push_back(std::stoul(page.substr(page.find("data-row=\"", at) + 10)));
        EXPECT_EQ(hidden, c.hidden_rows);
        // The total is left open after the 4, as only the shown number depends on the selection.
        EXPECT_NE(page.find("<span id=\"shown\">" + c.shown + "</span> / <span id=\"total\">4"),
                  std::string::npos);
        // Without a note the element itself must be missing, not merely empty.
        if (c.note.empty()) {
            EXPECT_EQ(page.find("id=\"start-note\""), std::string::npos);
        } else {
            EXPECT_NE(page.find("<p id=\"start-note\" class=\"note\">" + c.note + "</p>"),
                      std::string::npos);
        }
    }
}

TEST(CheckPage, PutsTheFindingsPastTheFirstThousandInADataBlock) {
    checking::CheckResult result = sample_result();
    std::vector<RowTexts> rows;
    std::vector<std::string> ids;
    // Growth would move the strings, and short ones keep their characters inside the object, so
    // ids already handed out would point at freed memory.
    ids.reserve(1200);  // the findings refer to them
    // The text tries to end the script block and to open a comment and a second script in it; the
    // quote, backslash, control byte and invalid byte behind it test the JSON escaping.
    const std::string injected = "</script><!--<script>\"\\\x01\xFF";
    // Rows 2 to 1201 make 1200 findings: the first thousand, rows 2 to 1001, are written as
    // markup, and rows 1002 to 1201 go into the block.
    for (std::size_t row = 2; row < 1202; ++row) {
        ids.push_back("id" + std::to_string(row));
        result.list(ListKind::company)
            .push_back(finding(row, ids.back(), checking::CompanyMissing{"甲公司"}));
        rows.push_back({row, "乙公司" + injected, "甲公司##上市##正##无"});
    }
    result.rows = 1202;
    const std::string page = reports::render_check_page(result, rows, kWorkbook, "then");
    // The 200 items in the block don't add to this count, because their '<' is written in another
    // form there.
    EXPECT_EQ(occurrences(page, "<li class="), 1000U);
    EXPECT_NE(page.find("<p id=\"more\" class=\"note\">另有 200 条问题"), std::string::npos);

    const std::string open = "<script type=\"application/json\" id=\"more-findings\">";
    const std::size_t begin = page.find(open);
    ASSERT_NE(begin, std::string::npos);
    // The block is cut at the first closing tag, just as a browser would do, so a </script> let
    // through from a cell would cut it short and break the parse below.
    const std::size_t end = page.find("</script>", begin);
    ASSERT_NE(end, std::string::npos);
    const std::string block = page.substr(begin + open.size(), end - begin - open.size());
    EXPECT_EQ(block.find('<'), std::string::npos) << "markup in the block could end it";
    // The parsed items do begin with "<li", though the block holds no '<': the character is
    // written as a JSON escape and comes back only through the parser.
    const nlohmann::json data = nlohmann::json::parse(block);
    ASSERT_EQ(data.size(), 200U);
    // An entry is a pair of the kind and the finished markup of one finding; index 199 is the
    // last, row 1201.
    EXPECT_EQ(data[0][0], "company");
    const std::string item = data[199][1];
    EXPECT_TRUE(
        item.starts_with("<li class=\"k-company\" data-kind=\"company\" data-row=\"1201\">"))
        << item.substr(0, 80);
    // The JSON layer must be gone after parsing: one backslash is left, followed by one U+FFFD for
    // \x01 and one for \xFF.
    EXPECT_NE(item.find("&lt;/script&gt;&lt;!--&lt;script&gt;&quot;\\\uFFFD\uFFFD"),
              std::string::npos);

    // The page reaches its file as it is made, a chunk at a time, never whole.
    constexpr std::size_t kChunk = 64 * 1024;
    reports_test::RecordedOutput recorded(kChunk);
    reports::render_check_page(recorded.out, result, rows, kWorkbook, "then");
    // The end of the page is checked below, so the output has to be finished before the records
    // are read.
    recorded.out.finish();
    const std::vector<std::size_t>& handed = recorded.handed;
    const std::string& joined = recorded.joined;
    // A page handed over in one piece would give a single entry as large as the page and fail both
    // limits; up to two chunks are accepted because a piece may run past the border.
    EXPECT_GT(handed.size(), page.size() / kChunk);
    EXPECT_LT(*std::max_element(handed.begin(), handed.end()), 2 * kChunk);
    EXPECT_TRUE(joined.ends_with("</body></html>\n"));
    EXPECT_EQ(occurrences(joined, "<li class="), 1000U);
}

TEST(CheckPage, ChartsEveryTitleAndSaysWhatTheCountsLeaveOut) {
    checking::CheckResult result = sample_result();
    checking::CountTable table = checking::make_count_table();
    // Four marks for one title: 正 twice, 中 not at all, 负 once and 好, which is none of the three,
    // once. The table row below reads 2, 0, 1, 1 and the total 4 in that order.
    for (const char* mark : {"正", "正", "负", "好"}) checking::count_mark(table, "产品上市", mark);
    checking::count_mark(table, "<新类别>", "中");
    result.title_counts = table.entries;
    const std::string page = reports::render_check_page(result, {}, kWorkbook, "then");
    // The number is taken from the table, so the check holds whatever entries make_count_table
    // starts with.
    EXPECT_EQ(occurrences(page, "<g class=\"bar\""), result.title_counts.size());
    EXPECT_NE(page.find("<g class=\"bar\" data-total=\"4\" data-title=\"产品上市\">"),
              std::string::npos);
    EXPECT_NE(page.find("data-title=\"&lt;新类别&gt;\""), std::string::npos);
    EXPECT_NE(page.find("<tr><th>产品上市</th><td>2</td><td>0</td><td>1</td><td>1</td><td>4</td>"),
              std::string::npos);
    EXPECT_NE(page.find("统计只计入没有任何问题的行"), std::string::npos);
}

TEST(CheckPage, AnUnreadableWorkbookGivesItsReasonInBothWords) {
    // The reason must already be set in this result, since its fields are overwritten through it.
    checking::CheckResult result = unreadable_result();
    result.reason->kind = sheet::ErrorKind::Encrypted;
    result.reason->message = "the workbook is password-protected <FILEPASS>";
    const std::string page = reports::render_check_page(result, {}, kWorkbook, "then");
    // The error kind picks the Chinese sentence, while the reader's own message is shown beside it
    // in escaped form.
    EXPECT_NE(page.find("无法读取工作簿：它已加密（有密码保护）"), std::string::npos);
    EXPECT_NE(page.find("the workbook is password-protected &lt;FILEPASS&gt;"), std::string::npos);
    // With no findings to filter, neither the list nor the script is written.
    EXPECT_EQ(page.find("id=\"list\""), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

class CheckPageFiles : public TempDir {};

TEST_F(CheckPageFiles, ReadsTheTextsOfTheRowsWithFindings) {
    // The heading is row 1, so the IDs 1, 2 and 3 stand in rows 2, 3 and 4. Row 2 is in order; the
    // news of rows 3 and 4 doesn't contain 甲公司, so these two are listed.
    testsupport::WorkbookSpec book;
    book.sheets.push_back(
        {.name = "标注",
         .rows = {
             testsupport::annotation_row("ID", "新闻", "标注", "----"),
             testsupport::annotation_row(1, "甲公司(600001)新产品上市",
                                         "甲公司##新产品&&上市##正##600001", "产品上市"),
             testsupport::annotation_row(2, "乙公司上市", "甲公司##上市##负##无", "产品上市"),
             testsupport::annotation_row(3, 12345, "甲公司##上市##正##无", "产品上市"),
         }});
    const std::filesystem::path workbook = dir() / "data_check.xls";
    const std::vector<std::uint8_t> bytes = testsupport::write_workbook(book);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the check opens it.
    std::ofstream(workbook, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    const checking::CheckResult result = checking::check_workbook(workbook);
    const std::vector<RowTexts> rows = reports::read_finding_rows(result, workbook, 0);
    ASSERT_EQ(rows.size(), 2U);  // rows 3 and 4 are listed
    EXPECT_EQ(rows[0].row, 3U);
    EXPECT_EQ(rows[0].news, "乙公司上市");
    EXPECT_EQ(rows[0].record, "甲公司##上市##负##无");
    EXPECT_EQ(rows[1].row, 4U);
    // The news cell holds a number, and its text form carries the ".0".
    EXPECT_EQ(rows[1].news, "12345.0");

    // A workbook that has gone since the check gives no texts instead of an error, and the page
    // can be rendered without them.
    EXPECT_TRUE(reports::read_finding_rows(result, dir() / "gone.xls", 0).empty());

    // An outcome that tests false means the file was written. No row texts are passed in, yet the
    // page below shows the news.
    ASSERT_FALSE(reports::write_check_page(result, 0, dir(), workbook, {}));
    const std::string page = read_bytes(dir() / reports::kCheckPageName);
    EXPECT_NE(page.find("<p class=\"news\">乙公司<mark class=\"mw\">上市</mark></p>"),
              std::string::npos);
    EXPECT_NE(page.find("<span class=\"missing company\">甲公司</span>"), std::string::npos);
}

TEST(PageIndex, LinksEachPageAndSaysWhyAWorkbookWasNotRead) {
    // The three books stand for a page that was written, a workbook that could not be read and a
    // report that could not be saved.
    std::vector<reports::WorkbookSummary> books(3);
    books[0].workbook = "team/a 1/data_check.xls";
    // The folder has a space, a '#' and a Chinese character. In the link, which is relative to
    // "out", they become %20, %23 and the UTF-8 bytes %E7%94%B2, while '/' stays; a bare '#' would
    // start a fragment and cut the path off.
    books[0].reports = std::filesystem::path("out") / u8"a 1#甲" / "data_check";
    books[0].rows = 41;
    books[0].findings[static_cast<std::size_t>(checking::FindingKind::company)] = 3;
    books[1].workbook = "team/broken.xlsx";
    books[1].reports = "out/broken";
    books[1].reason = sheet::Error{sheet::ErrorKind::Damaged, "zip directory <cut>"};
    books[2].workbook = "team/full.xls";
    books[2].reports = "out/full";
    books[2].report_error = "no space";
    const std::string page = reports::render_page_index(books, "out");
    EXPECT_NE(page.find("<a href=\"a%201%23%E7%94%B2/data_check/"
                        "%E6%A3%80%E6%9F%A5%E7%BB%93%E6%9E%9C.html\">team/a 1/data_check.xls</a>"),
              std::string::npos);
    EXPECT_NE(page.find("<td>41</td><td>0</td><td>3</td>"), std::string::npos);
    EXPECT_NE(page.find("文件已损坏（zip directory &lt;cut&gt;）"), std::string::npos);
    // The unreadable workbook keeps its link, since its page exists and gives the reason.
    EXPECT_EQ(occurrences(page, "<a href="), 2U);  // the page that was not written is no link
}

}  // namespace
}  // namespace reports_test
