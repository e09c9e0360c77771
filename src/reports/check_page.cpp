/*
 * Builds the HTML results page of one workbook and the index page that links the pages of many,
 * each with its style, and where needed its script, embedded under a nonce drawn for that page.
 * check_page() opens the workbook again for the texts of the rows with findings, and
 * render_check_page() puts out facts, counts, findings and statistics in that order, the findings
 * piece by piece. Findings and row texts meet by row number, so both must run in ascending order.
 * Workbook text enters the markup through add() or html::mark_needles(); names and labels from the
 * program's own tables are often appended as they stand.
 */
#include "reports/check_page.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <unordered_map>

#include "checking/categories.h"
#include "checking/pieces.h"
#include "checking/text_rules.h"
#include "checking/workbook_source.h"
#include "html_text.h"
#include "page_assets.h"
#include "reports/unreadable_reason.h"
#include "too_large.h"

namespace reports {
namespace {

using checking::Finding;
using checking::FindingKind;
using checking::ListKind;
using html::append_escaped;

void add(std::string& out, std::string_view text) {
    append_escaped(out, text);
}

// The pieces of a text split at the separator, as the check splits a record.
std::vector<std::string_view> pieces(std::string_view text, std::string_view separator) {
    // The views returned point into text, which must outlive them.
    const checking::Pieces all(text, separator);
    return {all.begin(), all.end()};
}

// What a kind of finding is called on the page.
std::string_view kind_text(FindingKind kind) {
    // The texts stand in the order of FindingKind, whose value is the index. A kind added without
    // a text here would silently show an empty name, because the array takes its size from
    // kFindingKinds.
    static constexpr std::array<std::string_view, checking::kFindingKinds> kTexts = {
        "标注格式错误", "公司名错误", "标注内容错误", "异常标注", "股票代码错误", "未知错误"};
    return kTexts[static_cast<std::size_t>(kind)];
}

void add_quoted(std::string& out, std::string_view text) {
    out += "「";
    add(out, text);
    out += "」";
}

template <class Texts>
void add_quoted_list(std::string& out, const Texts& items) {
    bool first = true;
    for (std::string_view item : items) {
        if (!first) out += "、";
        first = false;
        add_quoted(out, item);
    }
}

// What was wrong with the row, in a sentence.
void add_what(std::string& out, const Finding& finding) {
    // Each alternative of finding.what has its own lambda, so a new alternative does not compile
    // until it gets a sentence here. For a FormatError whose fields are A and b, the text says
    // that the mark has 2 fields where four are due, then lists 「A」、「b」.
    std::visit(checking::Overloaded{
                   [&](const checking::FormatError& e) {
                       const checking::Pieces fields = e.fields();
                       out += "标注有 " + std::to_string(fields.size()) +
                              " 个字段，应为「公司名称##实体词##标注##股票代码」四个：";
                       add_quoted_list(out, fields);
                   },
                   [&](const checking::CompanyMissing& e) {
                       out += "公司名称";
                       add_quoted(out, e.company);
                       out += "不在新闻内容中";
                   },
                   [&](const checking::WordsMissing& e) {
                       out += "实体词";
                       // missing_words returns a temporary that lives until the call ends, long
                       // enough for the views taken from it inside.
                       add_quoted_list(out, checking::missing_words(e));
                       out += "不在新闻内容中";
                   },
                   [&](const checking::AbnormalMark& e) {
                       out += "标注";
                       add_quoted(out, e.mark);
                       out += "不是「正」「中」「负」之一";
                   },
                   [&](const checking::StockCodeFault& e) {
                       switch (e.problem) {
                           case checking::StockProblem::code_in_text:
                               out += "股票代码为「无」，但新闻内容中有股票代码";
                               add_quoted(out, e.found);
                               break;
                           case checking::StockProblem::not_found:
                               out += "股票代码";
                               add_quoted(out, e.code);
                               out += "未在新闻内容中找到，新闻内容另有股票代码";
                               break;
                           case checking::StockProblem::wrong_length:
                               out += "股票代码";
                               add_quoted(out, e.code);
                               out += "长度错误（应为 4 到 6 位数字）";
                               break;
                       }
                   },
                   [&](const checking::BrokenOff&) {
                       out += "检查未能完成：标注缺少所需的字段，或新闻内容不是文本";
                   },
                   [&](const checking::MarkedRow& e) {
                       out += "标注";
                       add_quoted(out, e.mark);
                   },
               },
               finding.what);
}

// kind goes into the class attribute unescaped, so it has to be one of the fixed words the callers
// pass. A text that was not found also gets a remark in words, so the difference does not rest on
// styling.
void add_found(std::string& out, std::string_view text, std::string_view kind, bool found) {
    out += found ? "<span class=\"found " : "<span class=\"missing ";
    out += kind;
    out += "\">";
    add(out, text);
    out += found ? "</span>" : "</span>（不在新闻内容中）";
}

// The record's fields and the news text with each of them marked where it occurs.
void add_detail(std::string& out, const Finding& finding, const RowTexts& texts) {
    // Splitting must give at least one piece even for an empty record, as fields[0] is read
    // without a test. Later fields are looked at after their count is checked, because a row with
    // a format error may have fewer than four.
    const std::vector<std::string_view> fields = pieces(texts.record, "##");
    std::vector<std::string_view> words;
    if (fields.size() > 1) words = pieces(fields[1], "&&");
    // marked.found answers by position in this list, so the order is fixed: the company at 0, word
    // k at k + 1, then the code. Empty pieces are added too, since leaving one out would shift the
    // answers after it. A company with two words puts the code at index 3, which is code_at.
    std::vector<html::Needle> needles;
    needles.push_back({fields[0], html::NeedleKind::company});
    for (std::string_view word : words) needles.push_back({word, html::NeedleKind::word});
    const bool has_code = fields.size() > 3 && fields[3] != "无";
    // A field of 无 with a code in the text: the code the text names is the one to see.
    const auto* fault = std::get_if<checking::StockCodeFault>(&finding.what);
    std::string_view named;
    if (fault && fault->problem == checking::StockProblem::code_in_text) named = fault->found;
    const std::size_t code_at = needles.size();
    if (has_code) needles.push_back({fields[3], html::NeedleKind::code});
    // Its answer in marked.found is not read: the finding already says that this code stands in
    // the news.
    if (!named.empty()) needles.push_back({named, html::NeedleKind::code});
    const html::MarkedText marked = html::mark_needles(texts.news, needles);

    out += "<div class=\"detail\"><table><tr><th>标注</th><td class=\"record\">";
    add(out, texts.record);
    out += "</td></tr><tr><th>公司名称</th><td class=\"company\">";
    if (!fields[0].empty()) add_found(out, fields[0], "company", marked.found[0]);
    out += "</td></tr>";
    if (fields.size() > 1) {
        out += "<tr><th>实体词</th><td class=\"words\">";
        for (std::size_t k = 0; k < words.size(); ++k) {
            if (k > 0) out += "、";
            // The + 1 steps over the company, which is needle 0.
            if (!words[k].empty()) add_found(out, words[k], "word", marked.found[k + 1]);
        }
        out += "</td></tr>";
    }
    if (fields.size() > 2) {
        out += "<tr><th>标注情感</th><td>";
        add(out, fields[2]);
        out += "</td></tr>";
    }
    if (fields.size() > 3) {
        out += "<tr><th>股票代码</th><td class=\"code\">";
        if (has_code) {
            add_found(out, fields[3], "code", marked.found[code_at]);
        } else {
            add(out, fields[3]);
        }
        if (!named.empty()) {
            out += "（新闻内容中有股票代码 <span class=\"found code\">";
            add(out, named);
            out += "</span>）";
        }
        out += "</td></tr>";
    }
    out += "</table><p class=\"news\">";
    out += marked.html;
    out += "</p></div>";
}

// A finding of a list not shown at first is in the markup but hidden; the script shows it
// when its list is chosen.
void add_finding(std::string& out, const Finding& finding, const RowTexts* texts,
                 bool hidden = false) {
    // The class and data-kind carry the name of the finding's list, while the visible label names
    // its kind. A stock finding in row 7 gets the class k-stock, data-kind stock and data-row 7.
    const FindingKind kind = checking::kind_of(finding);
    // The list table is indexed by ListKind, so its entries must stay in that order.
    const std::string_view list = checking::list_table()[index(checking::list_of(kind))].name;
    out += "<li class=\"k-";
    out += list;
    out += hidden ? "\" hidden data-kind=\"" : "\" data-kind=\"";
    out += list;
    out += "\" data-row=\"" + std::to_string(finding.row) + "\"><details><summary>";
    out += "<span class=\"row\">第 " + std::to_string(finding.row) + " 行</span>";
    out += "<span class=\"id\">";
    add(out, finding.id);
    out += "</span><span class=\"kind\">";
    out += kind_text(kind);
    out += "</span><span class=\"what\">";
    add_what(out, finding);
    out += "</span></summary>";
    if (texts) {
        add_detail(out, finding, *texts);
    } else {
        // texts is null when the row was not found on the second reading, as when the workbook
        // could not be opened again; the finding itself is still shown.
        out += "<p class=\"detail note\">这一行的内容未能再次读取。</p>";
    }
    out += "</details></li>\n";
}

// Four draws of 32 bits, each written as 8 hex digits, make 32 characters, and the array has one
// more for the terminator. Each call draws anew, so two renderings of the same result are not byte
// for byte alike.
std::string random_nonce() {
    std::random_device random;
    char hex[33];
    std::snprintf(hex, sizeof hex, "%08x%08x%08x%08x", random(), random(), random(), random());
    return hex;
}

// The nonce must be the one later given to add_tail, or the browser refuses the page's script. The
// policy also refuses style attributes on elements, so the look has to come from classes in the
// embedded style.
void add_head(std::string& out, std::string_view title, const std::string& nonce) {
    out += "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">\n";
    // Nothing the page holds may fetch anything or run unless it is the page's own script.
    out +=
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'nonce-" +
        nonce + "'; script-src 'nonce-" + nonce + "'; form-action 'none'; base-uri 'none'\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    add(out, title);
    out += "</title>\n<style nonce=\"" + nonce + "\">";
    out += html::kPageStyle;
    out += "</style></head>\n<body>\n";
}

// script is false for pages without findings to filter: the one for an unreadable workbook and the
// index.
void add_tail(std::string& out, const std::string& nonce, bool script) {
    if (script) {
        out += "<script nonce=\"" + nonce + "\">";
        out += html::kPageScript;
        out += "</script>\n";
    }
    out += "</body></html>\n";
}

// The explanation for the kind of error is the program's own text and goes in as it is; the
// reader's message is escaped.
void add_reason(std::string& out, const sheet::Error& reason) {
    out += "<div class=\"reason\"><p>无法读取工作簿：";
    out += unreadable_reason(reason.kind);
    out += "</p><p class=\"note\">读取器的说明：";
    add(out, reason.message);
    out += "</p></div>\n";
}

void add_facts(std::string& out, const checking::CheckResult& result,
               const std::filesystem::path& workbook, std::string_view checked_at) {
    out += "<table class=\"facts\"><tr><th>工作簿</th><td id=\"workbook\">";
    add(out, utf8(workbook));
    out += "</td></tr>";
    // This runs before render_check_page asks whether the workbook was readable, so it must not
    // count on target being a sheet that is known; the row is left out when it is not.
    if (result.sheets.target < result.sheets.all.size()) {
        out += "<tr><th>工作表</th><td>";
        add(out, result.sheets.all[result.sheets.target]);
        out += "</td></tr>";
    }
    out += "<tr><th>读取行数</th><td id=\"rows\">" + std::to_string(result.rows) + "</td></tr>";
    out += "<tr><th>检查时间</th><td>";
    add(out, checked_at);
    out += "</td></tr></table>\n";
}

// Counts every list in full, whatever lists the page starts with. Both loops walk the same table,
// which keeps each number under its label.
void add_list_counts(std::string& out, const checking::CheckResult& result) {
    out += "<table class=\"counts\" id=\"counts\"><tr>";
    for (const checking::ListInfo& list : checking::list_table()) {
        out += "<th>";
        out += list.label;
        out += "</th>";
    }
    out += "</tr><tr>";
    for (const checking::ListInfo& list : checking::list_table()) {
        out += "<td data-kind=\"";
        out += list.name;
        out += "\">" + std::to_string(result.list(list.kind).size()) + "</td>";
    }
    out += "</tr></table>\n";
}

// Findings past this many are not in the page's markup but in a data block that the script
// shows a piece at a time, so a sheet of tens of thousands of findings opens without a freeze.
constexpr std::size_t kFindingsInMarkup = 1000;

bool shows(const CheckSelections& shown, const Finding& finding) {
    return shown[checking::list_of(checking::kind_of(finding))];
}

// Without the script the filter's boxes are not there: says which lists the page starts with
// when that is not all of them.
void add_start_note(std::string& out, const CheckSelections& shown) {
    // Three cases: with every list on there is no note, with none on the note says that nothing is
    // listed, and otherwise it names the chosen lists in table order.
    if (std::ranges::all_of(shown.on, [](bool on) { return on; })) return;
    out += "<p id=\"start-note\" class=\"note\">";
    if (std::ranges::none_of(shown.on, [](bool on) { return on; })) {
        out += "没有选择任何种类，这里不列出问题。</p>\n";
        return;
    }
    out += "这里只列出：";
    bool first = true;
    for (const checking::ListInfo& list : checking::list_table()) {
        if (!shown[list.kind]) continue;
        if (!first) out += "、";
        first = false;
        out += list.label;
    }
    out += "。</p>\n";
}

// Puts out the findings in row order, the first of them as markup, then the data block of the
// rest ([kind, the item's markup] each) when there are more. The lists in `shown` are the
// filter's starting choice; the address's #kinds= overrides it where the script runs.
void add_findings(ReportOutput& out, const checking::CheckResult& result,
                  std::span<const RowTexts> rows, const CheckSelections& shown) {
    // Pointers into result, so the findings are not copied; result must stay unchanged until the
    // last item is out.
    std::vector<const Finding*> all;
    for (const std::vector<Finding>& list : result.lists)
        for (const Finding& finding : list) all.push_back(&finding);
    // Stable, so findings of one row keep the order of their lists. The ascending rows are also
    // what texts_of below relies on.
    std::stable_sort(all.begin(), all.end(),
                     [](const Finding* a, const Finding* b) { return a->row < b->row; });
    const auto showing =
        std::ranges::count_if(all, [&](const Finding* f) { return shows(shown, *f); });

    std::string part = "<h2>问题：<span id=\"shown\">" + std::to_string(showing) +
                       "</span> / <span id=\"total\">" + std::to_string(all.size()) +
                       "</span> 条</h2>\n";
    add_start_note(part, shown);
    // autocomplete off: a reload shows the page's own starting choice, not the boxes as left.
    part += "<form id=\"filter\" autocomplete=\"off\" hidden>";
    for (const checking::ListInfo& list : checking::list_table()) {
        // The boxes start from the same selection that hides items below and gives the count in
        // the heading, so the three agree when the page opens.
        part += shown[list.kind] ? "<label><input type=\"checkbox\" checked value=\""
                                 : "<label><input type=\"checkbox\" value=\"";
        part += list.name;
        part += "\"> ";
        part += list.label;
        part += "</label>";
    }
    part +=
        "<input type=\"search\" id=\"search\" placeholder=\"搜索编号、公司名称或新闻内容\">"
        "</form>\n<ol id=\"list\">\n";
    out.put(part);
    // A cursor that moves forward through rows and is shared by both loops below, so texts_of must
    // be called in row order.
    auto texts = rows.begin();
    const auto texts_of = [&](const Finding& finding) -> const RowTexts* {
        // Stays on the row it finds, so a second finding of that row finds it again. With rows 3,
        // 5 and 9, a finding in row 4 stops at 5 and gets null, and one in row 5 then still
        // matches.
        texts = std::lower_bound(texts, rows.end(), finding.row,
                                 [](const RowTexts& r, std::size_t row) { return r.row < row; });
        return texts != rows.end() && texts->row == finding.row ? &*texts : nullptr;
    };
    // With 1200 findings the first 1000 become list items and the other 200 go to the data block;
    // with 1000 or fewer there is no data block. The limit counts hidden items as well.
    const std::size_t in_markup = std::min(all.size(), kFindingsInMarkup);
    for (std::size_t k = 0; k < in_markup; ++k) {
        part.clear();
        add_finding(part, *all[k], texts_of(*all[k]), !shows(shown, *all[k]));
        out.put(part);
    }
    out.put("</ol>\n");
    if (in_markup < all.size()) {
        out.put("<p id=\"more\" class=\"note\">另有 " + std::to_string(all.size() - in_markup) +
                " 条问题未列在这里：它们由页面的脚本分批显示，请在允许 JavaScript 的浏览器中查看。"
                "</p>\n");
    }
    out.put("<div id=\"sentinel\"></div>\n");
    if (in_markup == all.size()) return;
    // Needs no nonce: a script element of type application/json is data that the browser does not
    // run, so the script policy does not apply to it.
    out.put("<script type=\"application/json\" id=\"more-findings\">[");
    std::string item;
    for (std::size_t k = in_markup; k < all.size(); ++k) {
        const Finding& finding = *all[k];
        part = k == in_markup ? "\n[\"" : ",\n[\"";
        part += checking::list_table()[index(checking::list_of(checking::kind_of(finding)))].name;
        part += "\",";
        item.clear();
        // hidden keeps its default of false here; the list's name, written before the markup in
        // the same entry, says which list the item belongs to.
        add_finding(item, finding, texts_of(finding));
        // No quotes are added around the item here, so append_json_string has to write them itself
        // for the block to be valid JSON.
        html::append_json_string(part, item);
        part += ']';
        out.put(part);
    }
    out.put("\n]</script>\n");
}

// A horizontal stacked bar per title: 正, 中, 负 and 异常 end to end, the total after them.
void add_chart(std::string& out, const std::vector<checking::TitleCounts>& titles) {
    constexpr int kLabel = 130, kBar = 420, kHeight = 18, kTop = 24;
    // Starts at 1 so that the division below is defined when there are no titles or their counts
    // are all zero.
    std::uint64_t most = 1;
    for (const checking::TitleCounts& t : titles) most = std::max(most, t.counts.total());
    // Three titles give 24 + 3 * 18 + 4 = 82; the 60 added to the width leaves room for the total
    // after the longest bar.
    const int height = kTop + kHeight * static_cast<int>(titles.size()) + 4;
    const int width = kLabel + kBar + 60;
    out += "<svg class=\"chart\" id=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
           std::to_string(width) + " " + std::to_string(height) + "\" role=\"img\">";
    static constexpr std::string_view kMarks[] = {"正", "中", "负", "异常"};
    // kMarks, kClasses and the counts array in the loop below share one order, positive, neutral,
    // negative, abnormal; changing one alone would colour or name the parts wrongly.
    static constexpr std::string_view kClasses[] = {"p", "n", "g", "a"};
    for (std::size_t m = 0; m < 4; ++m) {
        const std::string x = std::to_string(kLabel + static_cast<int>(m) * 60);
        out += "<rect class=\"";
        out += kClasses[m];
        out += "\" x=\"" + x + "\" y=\"4\" width=\"12\" height=\"12\"/><text x=\"" +
               std::to_string(kLabel + static_cast<int>(m) * 60 + 16) + "\" y=\"15\">";
        out += kMarks[m];
        out += "</text>";
    }
    int y = kTop;
    for (const checking::TitleCounts& t : titles) {
        const std::uint64_t counts[] = {t.counts.positive, t.counts.neutral, t.counts.negative,
                                        t.counts.abnormal};
        out += "<g class=\"bar\" data-total=\"" + std::to_string(t.counts.total()) +
               "\" data-title=\"";
        add(out, t.title);
        out += "\"><title>";
        add(out, t.title);
        out += "：正 " + std::to_string(counts[0]) + "，中 " + std::to_string(counts[1]) + "，负 " +
               std::to_string(counts[2]) + "，异常 " + std::to_string(counts[3]) +
               "</title><text x=\"" + std::to_string(kLabel - 6) + "\" y=\"" +
               std::to_string(y + 13) + "\" text-anchor=\"end\">";
        add(out, t.title);
        out += "</text>";
        double x = kLabel;
        for (std::size_t m = 0; m < 4; ++m) {
            if (counts[m] == 0) continue;
            // The title with the largest total fills the whole kBar and the others are drawn to
            // the same scale: if that total is 40, a count of 5 is 5 * 420 / 40 = 52.5 wide.
            const double w = static_cast<double>(counts[m]) * kBar / static_cast<double>(most);
            char rect[160];
            // The %s needs a terminated string, which data() gives here because kClasses holds
            // views of whole literals. With a one-letter class and a count of 20 digits the
            // element is little more than 100 characters long, so it fits.
            std::snprintf(rect, sizeof rect,
                          "<rect class=\"%s\" data-count=\"%llu\" x=\"%.2f\" y=\"%d\" "
                          "width=\"%.2f\" height=\"%d\"/>",
                          kClasses[m].data(), static_cast<unsigned long long>(counts[m]), x, y + 2,
                          w, kHeight - 4);
            out += rect;
            x += w;
        }
        // x has moved past each part drawn, so the total stands 4 units behind the end of the bar,
        // or of the empty place where a bar would start.
        out += "<text x=\"" + std::to_string(static_cast<int>(x) + 4) + "\" y=\"" +
               std::to_string(y + 13) + "\">" + std::to_string(t.counts.total()) + "</text></g>";
        y += kHeight;
    }
    out += "</svg>\n";
}

void add_count_row(std::string& out, std::string_view title, const checking::MarkCounts& c) {
    out += "<tr><th>";
    add(out, title);
    out += "</th>";
    // The order has to match the table head in add_statistics: 正, 中, 负, 异常, 共计.
    for (std::uint64_t n : {c.positive, c.neutral, c.negative, c.abnormal, c.total()})
        out += "<td>" + std::to_string(n) + "</td>";
    out += "</tr>";
}

// The table of the statistics report: the groups with a row per title, then further titles.
void add_statistics(std::string& out, const checking::CheckResult& result) {
    out +=
        "<h2>统计</h2>\n<p class=\"note\" id=\"stats-note\">统计只计入没有任何问题的行"
        "（异常标注除外，它们计入“异常”）；有问题的行不计入，所以这里的数目可能与查询的"
        "结果不同。</p>\n";
    add_chart(out, result.title_counts);
    // Keys and pointers refer into result.title_counts, so the map is valid while that stays
    // unchanged. If a title occurred twice, emplace would keep the first entry.
    std::unordered_map<std::string_view, const checking::MarkCounts*> counts;
    for (const checking::TitleCounts& entry : result.title_counts)
        counts.emplace(entry.title, &entry.counts);
    static const checking::MarkCounts zeros{};
    out +=
        "<table class=\"stats\" id=\"stats\"><thead><tr><th>标题</th><th>正</th><th>中</th>"
        "<th>负</th><th>异常</th><th>共计</th></tr></thead><tbody>";
    for (const checking::CategoryGroup& group : checking::category_groups()) {
        out += "<tr class=\"group\"><th colspan=\"6\">";
        add(out, group.name);
        out += "</th></tr>";
        for (std::string_view title : group.subcategories) {
            // A title of the table that has no counts still gets its row, filled with zeros, so
            // the table has the same category rows for every workbook.
            const auto it = counts.find(title);
            add_count_row(out, title, it == counts.end() ? zeros : *it->second);
        }
    }
    bool heading = false;
    for (const checking::TitleCounts& entry : result.title_counts) {
        if (checking::is_category(entry.title)) continue;
        // Written before the first title outside the table, so the heading does not appear when
        // there is none.
        if (!heading) out += "<tr class=\"group\"><th colspan=\"6\">表外标题</th></tr>";
        heading = true;
        add_count_row(out, entry.title, entry.counts);
    }
    out += "</tbody></table>\n";
}

// A relative address of a file below the index's folder, every byte but the unreserved ones
// percent-encoded so that a folder named "#1" or "50%" stays a path.
std::string relative_address(const std::filesystem::path& file, const std::filesystem::path& base) {
    // The generic form separates folders with '/' on every platform, and '/' is passed through
    // below. A folder "50%" becomes "50%25" and "a b" becomes "a%20b"; a character beyond ASCII is
    // written as one escape for each of its UTF-8 bytes.
    const std::u8string path = file.lexically_relative(base).generic_u8string();
    std::string out;
    for (char8_t c : path) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '.' || b == '_' || b == '~' || b == '/') {
            out += static_cast<char>(b);
        } else {
            // A percent sign, two hex digits and the terminator.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", b);
            out += hex;
        }
    }
    return out;
}

}  // namespace

// Gives the texts in ascending order with each row once, as add_findings needs them. A workbook or
// sheet that cannot be opened again gives an empty result rather than an error, and the page then
// shows its note in place of each row's details.
std::vector<RowTexts> read_finding_rows(const checking::CheckResult& result,
                                        const std::filesystem::path& workbook,
                                        std::size_t sheet_index) {
    std::vector<std::size_t> wanted;
    for (const std::vector<Finding>& list : result.lists)
        for (const Finding& finding : list) wanted.push_back(finding.row);
    std::sort(wanted.begin(), wanted.end());
    // unique removes neighbours that are equal, hence the sort before it; a row listed in several
    // lists is read once.
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<RowTexts> rows;
    if (wanted.empty()) return rows;
    auto book = checking::open_workbook(workbook);
    if (!book) return rows;
    auto reader = (*book)->rows(sheet_index);
    if (!reader) return rows;
    rows.reserve(wanted.size());
    auto next = wanted.begin();
    constexpr std::size_t kNews = 3, kRecord = 4;  // columns D and E
    while (const sheet::Row* row = (*reader)->next()) {
        // The reader counts rows from 0, findings from 1. The merge needs the reader's rows in
        // ascending order and allows for gaps: with 3 and 7 wanted and rows 2, 5 and 7 read, 2 is
        // passed over, 5 moves next on to 7, and 7 is taken, leaving 3 without texts.
        const std::size_t number = row->index + 1;
        while (next != wanted.end() && *next < number) ++next;
        // Every wanted row has been met or passed, so the rest of the sheet need not be read.
        if (next == wanted.end()) break;
        if (number < *next) continue;
        rows.push_back(
            {number, checking::cell_text((*row)[kNews]), checking::cell_text((*row)[kRecord])});
        ++next;
    }
    return rows;
}

std::string checked_at_now() {
    using namespace std::chrono;
    // Cut down to whole seconds, then split at midnight: date holds the day and time what is left
    // of it. Nothing is converted to local time, which is why the text ends in UTC.
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{now - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return text;
}

// rows must be in ascending order of row number, as read_finding_rows returns them; a finding
// whose row is missing gets a note instead of details.
void render_check_page(ReportOutput& out, const checking::CheckResult& result,
                       std::span<const RowTexts> rows, const std::filesystem::path& workbook,
                       std::string_view checked_at, const CheckSelections& shown) {
    const std::string nonce = random_nonce();
    std::string part;
    add_head(part, "检查结果 " + utf8(workbook.filename()), nonce);
    part += "<h1>检查结果</h1>\n";
    add_facts(part, result, workbook, checked_at);
    if (!result.readable()) {
        // A result that is not readable must carry a reason, as it is dereferenced here. Such a
        // page ends after the facts and the reason, without counts, findings or script.
        add_reason(part, *result.reason);
        add_tail(part, nonce, false);
        out.put(part);
        return;
    }
    add_list_counts(part, result);
    // Put out before add_findings, which writes straight to out; kept back until later, the head
    // would land after the findings.
    out.put(part);
    add_findings(out, result, rows, shown);
    part.clear();
    add_statistics(part, result);
    add_tail(part, nonce, true);
    out.put(part);
}

std::string render_check_page(const checking::CheckResult& result, std::span<const RowTexts> rows,
                              const std::filesystem::path& workbook, std::string_view checked_at,
                              const CheckSelections& shown) {
    // Uses the streaming overload, so the page made in memory and the page written to a file come
    // from the same code.
    return collect([&](ReportOutput& out) {
        render_check_page(out, result, rows, workbook, checked_at, shown);
    });
}

void check_page(ReportOutput& out, const checking::CheckResult& result,
                const std::filesystem::path& workbook, std::size_t sheet_index,
                const CheckSelections& shown) {
    // sheet_index must be the sheet that was checked: findings carry row numbers alone, and with
    // another sheet they would be shown beside the wrong texts.
    const std::vector<RowTexts> rows = read_finding_rows(result, workbook, sheet_index);
    render_check_page(out, result, rows, workbook, checked_at_now(), shown);
}

WriteOutcome write_check_page(const checking::CheckResult& result, std::size_t sheet_index,
                              const std::filesystem::path& dir,
                              const std::filesystem::path& workbook, const Opener& opener,
                              const CheckSelections& shown) {
    return write_or_too_large(
        dir / kCheckPageName, result,
        [&](ReportOutput& out, const checking::CheckResult& r) {
            // Renders r, the result write_or_too_large hands over, not the outer result, so that
            // function decides what the page is made from.
            check_page(out, r, workbook, sheet_index, shown);
        },
        workbook, opener);
}

std::string render_page_index(const std::vector<WorkbookSummary>& workbooks,
                              const std::filesystem::path& out_dir) {
    const std::string nonce = random_nonce();
    std::string out;
    add_head(out, "检查结果", nonce);
    out +=
        "<h1>检查结果</h1>\n<table class=\"stats\" id=\"index\"><thead><tr><th>工作簿</th>"
        "<th>行数</th>";
    // One column for each kind of finding, not for each list. The cells below follow the order of
    // w.findings, which must therefore be that of FindingKind.
    for (std::size_t k = 0; k < checking::kFindingKinds; ++k) {
        out += "<th>";
        out += kind_text(static_cast<FindingKind>(k));
        out += "</th>";
    }
    out += "<th>可读</th></tr></thead><tbody>\n";
    for (const WorkbookSummary& w : workbooks) {
        out += "<tr><th>";
        // A workbook whose report could not be written is named without a link. The test at the
        // end of the cell has to be the same one, or the link's start and end would not pair up.
        if (!w.report_error) {
            out += "<a href=\"";
            // The address is relative to out_dir, so the whole report directory can be moved
            // without breaking the links.
            add(out, relative_address(w.reports / kCheckPageName, out_dir));
            out += "\">";
        }
        add(out, utf8(w.workbook));
        out += w.report_error ? "</th>" : "</a></th>";
        out += "<td>" + std::to_string(w.rows) + "</td>";
        // For an unreadable workbook a dash stands in place of each count, because a 0 would read
        // as checked and without findings.
        for (std::size_t count : w.findings)
            out += w.reason ? "<td>-</td>" : "<td>" + std::to_string(count) + "</td>";
        if (w.reason) {
            out += "<td class=\"reason-cell\">";
            out += unreadable_reason(w.reason->kind);
            out += "（";
            add(out, w.reason->message);
            out += "）</td>";
        } else {
            out += "<td>是</td>";
        }
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
    add_tail(out, nonce, false);
    return out;
}

}  // namespace reports
