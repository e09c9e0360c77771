#include "reports/json_report.h"

#include <unordered_map>

#include "checking/categories.h"
#include "checking/full_check.h"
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

template <class Strings>
Json strings(const Strings& items) {
    Json array = Json::array();
    for (std::string_view item : items) array.push_back(item);
    return array;
}

Json finding_json(const checking::Finding& f) {
    using namespace checking;
    Json j{{"kind", kind_name(kind_of(f))}, {"row", f.row}};
    if (on_header_row(f)) j["header"] = true;
    j["id"] = f.id;
    std::visit(Overloaded{
                   [&](const FormatError& e) { j["fields"] = strings(e.fields()); },
                   [&](const CompanyMissing& e) { j["company"] = e.company; },
                   [&](const WordsMissing& e) {
                       j["words"] = strings(e.words());
                       j["missing"] = strings(missing_words(e));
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
                       j["words"] = strings(e.words());
                   },
               },
               f.what);
    return j;
}

Json count_json(const checking::TitleCounts& entry,
                const std::unordered_map<std::string_view, std::string_view>& groups) {
    const auto group = groups.find(entry.title);
    return Json{
        {"title", entry.title},
        {"group", group == groups.end() ? Json(nullptr) : Json(group->second)},
        {"positive", entry.counts.positive},
        {"neutral", entry.counts.neutral},
        {"negative", entry.counts.negative},
        {"abnormal", entry.counts.abnormal},
        {"total", entry.counts.total()},
    };
}

// A document of many findings is written as it goes, a finding at a time, in the layout the
// library gives a whole tree: a tree of every finding would cost more than the check itself, and
// the document is not held whole either.

// The value's text at an indentation level (two spaces each). The library writes a line feed
// only between the parts of a value, never inside a string, so each one starts a new line.
void append_indented(std::string& out, const Json& value, int level) {
    const std::string text = json::dump(value);
    for (std::size_t k = 0; k + 1 < text.size(); ++k) {  // the dump's own last line feed dropped
        out += text[k];
        if (text[k] == '\n') out.append(2 * static_cast<std::size_t>(level), ' ');
    }
}

// An array at an indentation level, an item at a time: to_json(item) for each.
template <class Items, class ToJson>
void put_array(ReportOutput& out, const Items& items, int level, ToJson to_json) {
    if (items.empty()) {
        out.put("[]");
        return;
    }
    out.put("[");
    std::string piece;  // one buffer for every item
    bool first = true;
    for (const auto& item : items) {
        piece = first ? "\n" : ",\n";
        first = false;
        piece.append(2 * static_cast<std::size_t>(level + 1), ' ');
        append_indented(piece, to_json(item), level + 1);
        out.put(piece);
    }
    piece = "\n";
    piece.append(2 * static_cast<std::size_t>(level), ' ');
    piece += ']';
    out.put(piece);
}

void put_findings(ReportOutput& out, const std::vector<checking::Finding>& findings, int level) {
    put_array(out, findings, level, finding_json);
}

// The head's keys, then one more key whose value `put_value` writes at level 1.
template <class PutValue>
void document(ReportOutput& out, const Json& head, std::string_view key, PutValue put_value) {
    std::string text;
    append_indented(text, head, 0);
    text.resize(text.size() - 2);  // "\n}": the document goes on
    text += ",\n  ";
    text += json::dump(Json(key));
    text.pop_back();  // its line feed
    text += ": ";
    out.put(text);
    put_value(out);
    out.put("\n}\n");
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

void check_json(ReportOutput& out, const checking::CheckResult& result,
                const CheckSelections& selections, const std::filesystem::path& workbook) {
    const Json head_keys = head("check", workbook, result.reason, result.sheets, result.rows);
    document(out, head_keys, "lists", [&](ReportOutput& lists) {
        bool first = true;
        for (const checking::ListInfo& list : checking::list_table()) {
            if (!selections[list.kind] || !result.readable()) continue;
            lists.put(first ? "{\n    \"" : ",\n    \"");
            lists.put(list.name);
            lists.put("\": ");
            put_findings(lists, result.list(list.kind), 2);
            first = false;
        }
        lists.put(first ? "{}" : "\n  }");
    });
}

void statistics_json(ReportOutput& out, const checking::CheckResult& result,
                     const std::filesystem::path& workbook) {
    const Json head_keys = head("stats", workbook, result.reason, result.sheets, result.rows);
    const auto groups = group_of_titles();
    document(out, head_keys, "counts", [&](ReportOutput& counts) {
        put_array(counts, result.title_counts, 1,
                  [&](const checking::TitleCounts& entry) { return count_json(entry, groups); });
    });
}

void query_json(ReportOutput& out, const checking::QueryResult& result,
                const checking::MarkSelections& selections, const std::filesystem::path& workbook) {
    Json head_keys = head("query", workbook, result.reason, result.sheets, result.rows);
    head_keys["title"] = result.title;
    head_keys["selections"] = Json{{"positive", selections.positive},
                                   {"negative", selections.negative},
                                   {"neutral", selections.neutral},
                                   {"errors", selections.errors}};
    document(out, head_keys, "reported",
             [&](ReportOutput& reported) { put_findings(reported, result.findings, 1); });
}

std::string check_json(const checking::CheckResult& result, const CheckSelections& selections,
                       const std::filesystem::path& workbook) {
    return collect([&](ReportOutput& out) { check_json(out, result, selections, workbook); });
}

std::string statistics_json(const checking::CheckResult& result,
                            const std::filesystem::path& workbook) {
    return collect([&](ReportOutput& out) { statistics_json(out, result, workbook); });
}

std::string query_json(const checking::QueryResult& result,
                       const checking::MarkSelections& selections,
                       const std::filesystem::path& workbook) {
    return collect([&](ReportOutput& out) { query_json(out, result, selections, workbook); });
}

}  // namespace reports
