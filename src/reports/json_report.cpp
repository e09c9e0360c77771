#include "reports/json_report.h"

#include <charconv>
#include <iterator>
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

// The length of the well-formed UTF-8 sequence at s[i] (a lead byte of two to four), or 0: no
// overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = at(i);
    const std::size_t n = b >= 0xC2 && b <= 0xDF   ? 2
                          : b >= 0xE0 && b <= 0xEF ? 3
                          : b >= 0xF0 && b <= 0xF4 ? 4
                                                   : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    const unsigned char second = at(i + 1);
    if ((b == 0xE0 && second < 0xA0) || (b == 0xED && second > 0x9F) ||
        (b == 0xF0 && second < 0x90) || (b == 0xF4 && second > 0x8F))
        return 0;
    return n;
}

// A JSON string as the library writes it (UTF-8 as it stands, control characters escaped);
// text that is not UTF-8 goes to the library, which replaces what it cannot read.
void append_string(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80) {
            const std::size_t n = utf8_sequence(text, i);
            if (n == 0) {
                out.resize(start);
                std::string whole = json::dump(Json(text));
                out.append(whole, 0, whole.size() - 1);  // its line feed dropped
                return;
            }
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        ++i;
        switch (b) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (b < 0x20) {
                    constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += kHex[b >> 4];
                    out += kHex[b & 0xF];
                } else {
                    out += static_cast<char>(b);
                }
        }
    }
    out += '"';
}

// An object's keys and values, laid out as the library lays out a whole tree (two spaces per
// level, a key and its value on one line) but written straight into the text: a finding's tree
// cost more than writing its text, and a document has tens of thousands of findings.
class ObjectText {
  public:
    ObjectText(std::string& out, int level) : out_(out), level_(level) {}
    void string(std::string_view key, std::string_view value) {
        start(key);
        append_string(out_, value);
    }
    void number(std::string_view key, std::size_t value) {
        start(key);
        char digits[24];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
        out_.append(digits, end);
    }
    void literal(std::string_view key, std::string_view value) {
        start(key);
        out_ += value;
    }
    template <class Strings>
    void strings(std::string_view key, const Strings& items) {
        start(key);
        bool first = true;
        for (std::string_view item : items) {
            out_ += first ? "[\n" : ",\n";
            first = false;
            indent(level_ + 2);
            append_string(out_, item);
        }
        if (first) {
            out_ += "[]";
            return;
        }
        out_ += '\n';
        indent(level_ + 1);
        out_ += ']';
    }
    void close() {
        out_ += '\n';
        indent(level_);
        out_ += '}';
    }

  private:
    void start(std::string_view key) {
        out_ += first_ ? "{\n" : ",\n";
        first_ = false;
        indent(level_ + 1);
        append_string(out_, key);
        out_ += ": ";
    }
    void indent(int level) { out_.append(2 * static_cast<std::size_t>(level), ' '); }

    std::string& out_;
    int level_;
    bool first_ = true;
};

// A finding as an object at an indentation level.
void append_finding(std::string& out, const checking::Finding& f, int level) {
    using namespace checking;
    ObjectText j(out, level);
    j.string("kind", kind_name(kind_of(f)));
    j.number("row", f.row);
    if (on_header_row(f)) j.literal("header", "true");
    j.string("id", f.id);
    std::visit(Overloaded{
                   [&](const FormatError& e) { j.strings("fields", e.fields()); },
                   [&](const CompanyMissing& e) { j.string("company", e.company); },
                   [&](const WordsMissing& e) {
                       j.strings("words", e.words());
                       j.strings("missing", missing_words(e));
                   },
                   [&](const AbnormalMark& e) { j.string("mark", e.mark); },
                   [&](const StockCodeFault& e) {
                       j.string("code", e.code);
                       j.string("problem", problem_name(e.problem));
                       if (e.problem == StockProblem::code_in_text)
                           j.string("found", e.found);
                       else
                           j.literal("found", "null");
                   },
                   [&](const BrokenOff& e) { j.string("record", e.record); },
                   [&](const MarkedRow& e) {
                       j.string("mark", e.mark);
                       j.strings("words", e.words());
                   },
               },
               f.what);
    j.close();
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

// An array at an indentation level, an item at a time: append_item(text, item, item's level)
// for each.
template <class Items, class AppendItem>
void put_array(ReportOutput& out, const Items& items, int level, AppendItem append_item) {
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
        append_item(piece, item, level + 1);
        out.put(piece);
    }
    piece = "\n";
    piece.append(2 * static_cast<std::size_t>(level), ' ');
    piece += ']';
    out.put(piece);
}

void put_findings(ReportOutput& out, const std::vector<checking::Finding>& findings, int level) {
    put_array(out, findings, level, append_finding);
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
                  [&](std::string& text, const checking::TitleCounts& entry, int level) {
                      append_indented(text, count_json(entry, groups), level);
                  });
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
