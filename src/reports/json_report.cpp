#include "reports/json_report.h"

#include <unordered_map>

#include "checking/categories.h"
#include "json_pieces.h"

namespace reports {
namespace json {

namespace {

std::string_view error_kind_name(sheet::ErrorKind kind) {
    switch (kind) {
        case sheet::ErrorKind::NotFound:
            return "not_found";
        case sheet::ErrorKind::NotRegularFile:
            return "not_regular_file";
        case sheet::ErrorKind::Unreadable:
            return "unreadable";
        case sheet::ErrorKind::OtherFormat:
            return "other_format";
        case sheet::ErrorKind::Encrypted:
            return "encrypted";
        case sheet::ErrorKind::Unsupported:
            return "unsupported";
        case sheet::ErrorKind::Damaged:
            return "damaged";
        case sheet::ErrorKind::TooLarge:
            return "too_large";
        case sheet::ErrorKind::NoSuchSheet:
            break;
    }
    return "no_such_sheet";
}

}  // namespace

Json reason(const std::optional<sheet::Error>& reason) {
    if (!reason) return nullptr;
    return Json{{"kind", error_kind_name(reason->kind)}, {"message", reason->message}};
}

std::string dump(const Json& document) {
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace json

namespace {

using json::Json;

std::string_view problem_name(checking::StockProblem problem) {
    switch (problem) {
        case checking::StockProblem::code_in_text:
            return "code_in_text";
        case checking::StockProblem::not_found:
            return "not_found";
        case checking::StockProblem::wrong_length:
            break;
    }
    return "wrong_length";
}

Json finding_json(const checking::Finding& f) {
    using namespace checking;
    Json j{{"kind", kind_name(kind_of(f))}, {"row", f.row}};
    if (on_header_row(f)) j["header"] = true;
    j["id"] = f.id;
    std::visit(Overloaded{
                   [&](const FormatError& e) { j["fields"] = e.fields; },
                   [&](const CompanyMissing& e) { j["company"] = e.company; },
                   [&](const WordsMissing& e) {
                       j["words"] = e.words;
                       j["missing"] = e.missing;
                   },
                   [&](const AbnormalMark& e) { j["mark"] = e.mark; },
                   [&](const StockCodeFault& e) {
                       j["code"] = e.code;
                       j["problem"] = problem_name(e.problem);
                       j["found"] =
                           e.problem == StockProblem::code_in_text ? Json(e.found) : Json(nullptr);
                   },
                   [&](const BrokenOff& e) { j["record"] = e.record; },
                   [&](const MarkedRow& e) {
                       j["mark"] = e.mark;
                       j["words"] = e.words;
                   },
               },
               f.what);
    return j;
}

// A document of many findings is written as it goes, a finding at a time, in the layout the
// library gives a whole tree: a tree of every finding would cost more than the check itself.

// The value's text at an indentation level (two spaces each). The library writes a line feed
// only between the parts of a value, never inside a string, so each one starts a new line.
void append_indented(std::string& out, const Json& value, int level) {
    const std::string text = json::dump(value);
    for (std::size_t k = 0; k + 1 < text.size(); ++k) {  // the dump's own last line feed dropped
        out += text[k];
        if (text[k] == '\n') out.append(2 * static_cast<std::size_t>(level), ' ');
    }
}

void append_findings(std::string& out, const std::vector<checking::Finding>& findings, int level) {
    if (findings.empty()) {
        out += "[]";
        return;
    }
    out += '[';
    for (std::size_t k = 0; k < findings.size(); ++k) {
        out += k == 0 ? "\n" : ",\n";
        out.append(2 * static_cast<std::size_t>(level + 1), ' ');
        append_indented(out, finding_json(findings[k]), level + 1);
    }
    out += '\n';
    out.append(2 * static_cast<std::size_t>(level), ' ');
    out += ']';
}

// The head's keys, then one more key whose value `append_value` writes at level 1.
template <class AppendValue>
std::string document(const Json& head, std::string_view key, AppendValue append_value) {
    std::string text;
    append_indented(text, head, 0);
    text.resize(text.size() - 2);  // "\n}": the document goes on
    text += ",\n  ";
    text += json::dump(Json(key));
    text.pop_back();  // its line feed
    text += ": ";
    append_value(text);
    text += "\n}\n";
    return text;
}

// The keys every document starts with.
Json head(std::string_view document, const std::filesystem::path& workbook,
          const std::optional<sheet::Error>& reason, const checking::SheetNames& sheets,
          std::size_t rows) {
    const bool readable = !reason;
    return Json{
        {"document", document},
        {"schema_version", kSchemaVersion},
        {"workbook", utf8(workbook)},
        {"sheet", sheets.target},
        {"sheet_name", readable ? Json(sheets.all[sheets.target]) : Json(nullptr)},
        {"sheets", sheets.all},
        {"readable", readable},
        {"reason", json::reason(reason)},
        {"rows", rows},
    };
}

// The group of each of the 87 titles of the category table.
std::unordered_map<std::string_view, std::string_view> group_of_titles() {
    std::unordered_map<std::string_view, std::string_view> groups;
    for (const checking::CategoryGroup& group : checking::category_groups())
        for (std::string_view title : group.subcategories) groups.emplace(title, group.name);
    return groups;
}

}  // namespace

std::string_view kind_name(checking::FindingKind kind) {
    switch (kind) {
        case checking::FindingKind::format:
            return "format";
        case checking::FindingKind::company:
            return "company";
        case checking::FindingKind::entity:
            return "entity";
        case checking::FindingKind::mark:
            return "mark";
        case checking::FindingKind::stock:
            return "stock";
        case checking::FindingKind::unknown:
            break;
    }
    return "unknown";
}

std::string check_json(const checking::CheckResult& result, const CheckSelections& selections,
                       const std::filesystem::path& workbook) {
    const Json head_keys = head("check", workbook, result.reason, result.sheets, result.rows);
    return document(head_keys, "lists", [&](std::string& out) {
        bool first = true;
        for (const checking::ListInfo& list : checking::list_table()) {
            if (!selections[list.kind] || !result.readable()) continue;
            out += first ? "{\n    \"" : ",\n    \"";
            out += list.name;
            out += "\": ";
            append_findings(out, result.list(list.kind), 2);
            first = false;
        }
        out += first ? "{}" : "\n  }";
    });
}

std::string statistics_json(const checking::CheckResult& result,
                            const std::filesystem::path& workbook) {
    Json document = head("stats", workbook, result.reason, result.sheets, result.rows);
    const auto groups = group_of_titles();
    Json counts = Json::array();
    for (const checking::TitleCounts& entry : result.title_counts) {
        const auto group = groups.find(entry.title);
        counts.push_back(Json{
            {"title", entry.title},
            {"group", group == groups.end() ? Json(nullptr) : Json(group->second)},
            {"positive", entry.counts.positive},
            {"neutral", entry.counts.neutral},
            {"negative", entry.counts.negative},
            {"abnormal", entry.counts.abnormal},
            {"total", entry.counts.total()},
        });
    }
    document["counts"] = std::move(counts);
    return json::dump(document);
}

std::string query_json(const checking::QueryResult& result,
                       const checking::MarkSelections& selections,
                       const std::filesystem::path& workbook) {
    Json head_keys = head("query", workbook, result.reason, result.sheets, result.rows);
    head_keys["title"] = result.title;
    head_keys["selections"] = Json{{"positive", selections.positive},
                                   {"negative", selections.negative},
                                   {"neutral", selections.neutral},
                                   {"errors", selections.errors}};
    return document(head_keys, "reported",
                    [&](std::string& out) { append_findings(out, result.findings, 1); });
}

}  // namespace reports
