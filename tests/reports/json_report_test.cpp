// The JSON documents say what the text reports say: a document read back into results gives the
// same report bytes, and the same findings, as the results it was made from.
#include "reports/json_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report_test_util.h"
#include "reports/check_report.h"
#include "reports/query_report.h"
#include "reports/statistics_report.h"
#include "support/test_files.h"
#include "support/xls_writer.h"

namespace {

using Json = nlohmann::json;
using namespace checking;
using testsupport::CellSpec;

// ---- Results read back from documents, as a program reading them would ----

std::optional<sheet::Error> reason_from(const Json& document) {
    if (document["readable"]) return std::nullopt;
    return sheet::Error{sheet::ErrorKind::Damaged, document["reason"]["message"]};
}

SheetNames sheets_from(const Json& document) {
    return {document["sheets"].get<std::vector<std::string>>(), document["sheet"]};
}

// The pieces joined as the record held them.
std::string joined(const Json& pieces, std::string_view separator) {
    std::string text;
    for (std::size_t k = 0; k < pieces.size(); ++k)
        text += (k == 0 ? "" : std::string(separator)) + pieces[k].get<std::string>();
    return text;
}

// A finding read back, its texts kept in `texts`. The document does not hold the news text that
// entity words were looked for in, only those missing: those are compared apart.
Finding finding_from(const Json& j, FindingTexts& texts) {
    const auto keep = [&](const Json& text) { return texts.keep(text.get<std::string>()); };
    Finding f{j["row"], keep(j["id"]), {}};
    const std::string kind = j["kind"];
    if (kind == "format") {
        f.what = FormatError{texts.keep(joined(j["fields"], "##"))};
    } else if (kind == "company") {
        f.what = CompanyMissing{keep(j["company"])};
    } else if (kind == "entity") {
        f.what = WordsMissing{texts.keep(joined(j["words"], "&&")), {}};
    } else if (kind == "mark" && j.contains("words")) {
        f.what = MarkedRow{keep(j["mark"]), texts.keep(joined(j["words"], "&&"))};
    } else if (kind == "mark") {
        f.what = AbnormalMark{keep(j["mark"])};
    } else if (kind == "stock") {
        const std::string problem = j["problem"];
        f.what = StockCodeFault{keep(j["code"]),
                                problem == "code_in_text" ? StockProblem::code_in_text
                                : problem == "not_found"  ? StockProblem::not_found
                                                          : StockProblem::wrong_length,
                                j["found"].is_null() ? "" : keep(j["found"])};
    } else {
        EXPECT_EQ(kind, "unknown");
        f.what = BrokenOff{keep(j["record"])};
    }
    return f;
}

std::vector<Finding> findings_from(const Json& list, FindingTexts& texts) {
    std::vector<Finding> findings;
    for (const Json& j : list) findings.push_back(finding_from(j, texts));
    return findings;
}

CheckResult check_from(const Json& document) {
    EXPECT_EQ(document["document"], "check");
    CheckResult r;
    const auto texts = std::make_shared<FindingTexts>();
    r.texts = texts;
    r.reason = reason_from(document);
    r.sheets = sheets_from(document);
    r.rows = document["rows"];
    const Json& lists = document["lists"];
    const std::pair<const char*, ListKind> by_name[] = {
        {"format", ListKind::format}, {"company", ListKind::company}, {"entity", ListKind::entity},
        {"stock", ListKind::stock},   {"unknown", ListKind::unknown},
    };
    for (const auto& [name, kind] : by_name)
        if (lists.contains(name)) r.list(kind) = findings_from(lists[name], *texts);
    return r;
}

CheckResult statistics_from(const Json& document) {
    EXPECT_EQ(document["document"], "stats");
    CheckResult r;
    r.reason = reason_from(document);
    for (const Json& row : document["counts"]) {
        const MarkCounts counts{row["positive"], row["neutral"], row["negative"], row["abnormal"]};
        EXPECT_EQ(row["total"], counts.total());
        r.title_counts.push_back({row["title"], counts});
    }
    return r;
}

QueryResult query_from(const Json& document) {
    EXPECT_EQ(document["document"], "query");
    QueryResult r;
    r.reason = reason_from(document);
    r.title = document["title"];
    r.sheets = sheets_from(document);
    r.rows = document["rows"];
    const auto texts = std::make_shared<FindingTexts>();
    r.texts = texts;
    r.findings = findings_from(document["reported"], *texts);
    return r;
}

// ---- A workbook with every kind of finding ----

const char kRecord[] = "甲公司##新产品&&上市##正##600001";
const char kNews[] = "甲公司 (600001) 新产品 上市";

class JsonReport : public testsupport::TempDirTest {
  protected:
    std::filesystem::path workbook() {
        using testsupport::annotation_row;
        testsupport::WorkbookSpec book;
        book.sheets.push_back(
            {.name = "标注",
             .rows = {
                 annotation_row("ID", "新闻", "标注", "类别"),
                 annotation_row(1, kNews, kRecord, "产品上市"),
                 annotation_row(2, "乙公司(600001)", kRecord, "产品上市"),
                 annotation_row(3, kNews, "甲公司##新产品&&涨价&&'跌'##正##600001", "产品上市"),
                 annotation_row(4, "甲公司(600001新产品", "甲公司##新产品##正##无", "产品上市"),
                 annotation_row(5, "甲公司(600001)", "甲公司##甲##正##600002", "产品上市"),
                 annotation_row(6, "甲公司123", "甲公司##甲##正##123", "利润公布"),
                 annotation_row("A-7", kNews, "甲公司##上市##正", "----"),
                 annotation_row(8, kNews, "甲公司##上市", "产品上市"),
                 annotation_row(9, kNews, "甲公司##上市##好\n坏##600001", "产品上市"),
                 annotation_row(10, kNews, "甲公司##上市####600001", "新类别"),
                 annotation_row(11, kNews, 600001, "产品上市"),
                 annotation_row(12, kNews, "甲公司##上市##中##600001", 5),
                 annotation_row(13.5, "𝒳公司\t文", "𝒳公司##文##负##", "产品上市"),
                 annotation_row(CellSpec::make_blank(), kNews, "甲公司##上市##正##600001##多", ""),
             }});
        book.sheets.push_back({.name = "说明", .rows = {}});
        const std::filesystem::path file = dir() / u8"标注.xls";
        testsupport::write_bytes(file, testsupport::write_workbook(book));
        return file;
    }
};

TEST_F(JsonReport, CheckDocumentHoldsWhatTheCheckReportSays) {
    const std::filesystem::path file = workbook();
    const CheckResult result = check_workbook(file);
    ASSERT_TRUE(result.readable());
    // Every kind is there, so every kind goes through the document.
    for (const std::vector<Finding>& list : result.lists) ASSERT_FALSE(list.empty());
    ASSERT_GE(result.list(ListKind::entity).size(), 2u);

    const reports::CheckSelections selections[] = {
        {}, {{false, false, false, false, false}}, {{false, true, true, false, true}}};
    for (const reports::CheckSelections& chosen : selections) {
        const Json document = Json::parse(reports::check_json(result, chosen, file));
        const CheckResult back = check_from(document);
        EXPECT_EQ(reports::render_check_report(back, chosen),
                  reports::render_check_report(result, chosen));
        // The document holds more than the lines show: the words that are missing.
        if (chosen[ListKind::entity]) {
            const std::vector<Finding>& entity = result.list(ListKind::entity);
            for (std::size_t k = 0; k < entity.size(); ++k) {
                const Json& written = document["lists"]["entity"][k];
                const auto* words = std::get_if<WordsMissing>(&entity[k].what);
                EXPECT_EQ(written.contains("missing"), words != nullptr);
                if (words) {
                    EXPECT_EQ(written["missing"], Json(missing_words(*words)));
                }
            }
        }
        EXPECT_EQ(document["workbook"], testsupport::utf8(file));
        EXPECT_EQ(document["sheet_name"], "标注");
        EXPECT_EQ(document["rows"], 15);
        EXPECT_EQ(document["lists"].size(), std::ranges::count(chosen.on, true));
    }
}

TEST_F(JsonReport, StatisticsDocumentHoldsTheCountsOfTheReport) {
    const CheckResult result = check_workbook(workbook());
    const Json document = Json::parse(reports::statistics_json(result, "x.xls"));
    EXPECT_EQ(reports::render_statistics_report(statistics_from(document)),
              reports::render_statistics_report(result));
    const Json& counts = document["counts"];
    ASSERT_EQ(counts.size(), 87u + 3u);
    EXPECT_EQ(counts[0]["title"], "产品上市");
    EXPECT_EQ(counts[0]["group"], "经营问题");
    EXPECT_EQ(counts[86]["group"], "其他");
    // Titles outside the table, as first counted: a number title keyed by its cell text.
    EXPECT_EQ(counts[87]["title"], "新类别");
    EXPECT_EQ(counts[87]["abnormal"], 1);
    EXPECT_TRUE(counts[87]["group"].is_null());
    EXPECT_EQ(counts[88]["title"], "5.0");
    EXPECT_EQ(counts[89]["title"], "");
}

TEST_F(JsonReport, QueryDocumentHoldsWhatTheQueryReportSays) {
    const std::filesystem::path file = workbook();
    for (const MarkSelections& marks : {MarkSelections{true, true, true, true},
                                        MarkSelections{.errors = true}, MarkSelections{}}) {
        const QueryResult result = query_subcategory(marks, "产品上市", file);
        const Json document = Json::parse(reports::query_json(result, marks, file));
        EXPECT_EQ(reports::render_query_report(query_from(document)),
                  reports::render_query_report(result));
        EXPECT_EQ(document["selections"]["errors"], marks.errors);
    }
}

TEST(JsonReportUnreadable, DocumentsSayWhyAndHoldNothingElse) {
    const CheckResult failed = reports_test::unreadable_result();
    const Json check = Json::parse(reports::check_json(failed, {}, "missing.xls"));
    EXPECT_FALSE(check["readable"]);
    EXPECT_EQ(check["reason"]["kind"], "not_found");
    EXPECT_EQ(check["reason"]["message"], "no such file");
    EXPECT_TRUE(check["sheet_name"].is_null());
    EXPECT_EQ(check["lists"], Json::object());
    EXPECT_EQ(reports::render_check_report(check_from(check), {}),
              reports::render_check_report(failed, {}));
    const Json stats = Json::parse(reports::statistics_json(failed, "missing.xls"));
    EXPECT_EQ(stats["counts"], Json::array());

    QueryResult query;
    query.reason = sheet::Error{sheet::ErrorKind::NoSuchSheet, "no sheet 3"};
    const Json document = Json::parse(reports::query_json(query, {}, "book.xls"));
    EXPECT_EQ(document["reason"]["kind"], "no_such_sheet");
    EXPECT_EQ(reports::render_query_report(query_from(document)),
              reports::render_query_report(query));
}

// The readers show a control character in a reason escaped; whatever a reason holds, the
// document carries all of it, past a NUL too.
TEST(JsonReportUnreadable, AReasonIsWrittenWhole) {
    using namespace std::string_literals;
    for (const std::string& message :
         {"part xl/\\u0000a.xml is missing"s, "raw \0 NUL and \x01 after"s}) {
        CheckResult failed = reports_test::unreadable_result();
        failed.reason->message = message;
        const std::string text = reports::check_json(failed, {}, "book.xlsx");
        EXPECT_EQ(Json::parse(text)["reason"]["message"], message);
        EXPECT_EQ(text.find('\0'), std::string::npos);
    }
}

TEST(JsonReportText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    CheckResult r = reports_test::sample_result();
    r.list(ListKind::company) = {{2, "\xff", CompanyMissing{"甲\xc3"}}};
    const Json document = Json::parse(reports::check_json(r, {}, "book.xls"));
    EXPECT_EQ(document["lists"]["company"][0]["id"], "\uFFFD");
    EXPECT_EQ(document["lists"]["company"][0]["company"], "甲\uFFFD");
}

// Findings are written straight into the text, not built as a tree first: the text must be what
// the library makes of the same tree, byte for byte, whatever the strings hold.
TEST(JsonReportText, FindingsAreLaidOutAsTheLibraryLaysOutTheirTree) {
    using namespace std::string_literals;
    const std::string texts[] = {
        ""s,
        "plain"s,
        "甲公司 𝒳"s,
        "quote \" and \\"s,
        "\b\f\n\r\t"s,
        "\x01\x1f\x7f"s,
        "NUL \0 inside"s,
        "\xc0\xaf"s,
        "\xed\xa0\x80"s,
        "\xf4\x90\x80\x80"s,
        "\xe4\xb8"s,
        "\x80 lone"s,
        "甲\xff乙"s,
    };
    CheckResult r = reports_test::sample_result();
    FindingTexts kept;
    for (const std::string& t : texts) {
        const std::string_view v = kept.keep(t);
        const std::string_view record = kept.keep(t + "##" + t + "##" + t);
        const std::string_view words = kept.keep(t + "&&x");
        r.list(ListKind::format).push_back({1, v, FormatError{record}});
        r.list(ListKind::company).push_back({3, v, CompanyMissing{v}});
        r.list(ListKind::entity).push_back({4, v, WordsMissing{words, "x"}});
        r.list(ListKind::unknown).push_back({5, v, BrokenOff{v}});
        r.list(ListKind::unknown).push_back({6, v, AbnormalMark{v}});
        r.list(ListKind::stock).push_back({7, v, StockCodeFault{v, StockProblem::code_in_text, v}});
        r.list(ListKind::stock).push_back({8, v, StockCodeFault{v, StockProblem::not_found, {}}});
    }
    const std::string text = reports::check_json(r, {}, "book.xls");
    const auto tree = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(text,
              tree.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");

    QueryResult query;
    query.sheets = {{"标注"}, 0};
    query.title = "产品上市";
    for (const std::string& t : texts)
        query.findings.push_back({2, kept.keep(t), MarkedRow{kept.keep(t), kept.keep(t + "&&y")}});
    const std::string reported = reports::query_json(query, {}, "book.xls");
    EXPECT_EQ(reported, nlohmann::ordered_json::parse(reported).dump(
                            2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                            "\n");
}

}  // namespace
