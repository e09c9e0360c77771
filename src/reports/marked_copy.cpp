#include "reports/marked_copy.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "checking/categories.h"
#include "checking/text_rules.h"
#include "checking/workbook_source.h"
#include "finding_lines.h"
#include "reports/file_system.h"
#include "xlsxwriter_calls.h"

namespace reports {
namespace {

namespace fs = std::filesystem;
using checking::Finding;
using checking::FindingKind;

// The sheet's columns that the check reads; in the copy each stands one column further right,
// after the column of results.
constexpr lxw_col_t kTextColumn = 3;    // D: the news text
constexpr lxw_col_t kRecordColumn = 4;  // E: the annotation record

// A cell holds at most this many UTF-16 units; a longer text is cut and its end marked.
constexpr std::size_t kCellUnits = 32767;
constexpr std::string_view kCutMark = "……（已截断）";
constexpr std::size_t kCutMarkUnits = 7;
// Notes quote the record's fields, which may be long; a note shows their start.
constexpr std::size_t kNoteUnits = 2000;

struct KindLook {
    std::string_view label;
    lxw_color_t fill;
};

// By FindingKind: the name the first column gives it, and a fill light enough that the cell's
// text stays readable on it.
constexpr std::array<KindLook, checking::kFindingKinds> kLooks = {{
    {"标注格式", 0xFFC7CE},
    {"公司名称", 0xFCD5B4},
    {"标注实体", 0xFFEB9C},
    {"异常标记", 0xE4DFEC},
    {"股票代码", 0xBDD7EE},
    {"未知错误", 0xD9D9D9},
}};

std::size_t kind_index(FindingKind kind) {
    return static_cast<std::size_t>(kind);
}

bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

std::size_t utf16_units_of(char lead) {
    return static_cast<unsigned char>(lead) >= 0xF0 ? 2 : 1;
}

std::size_t utf16_units(std::string_view text) {
    std::size_t units = 0;
    for (char byte : text)
        if (!is_continuation(byte)) units += utf16_units_of(byte);
    return units;
}

std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char b) { return !is_continuation(b); }));
}

// The longest start of the text, ending on a character's end, of at most `units` UTF-16 units.
std::string_view start_of(std::string_view text, std::size_t units) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(text[i])) continue;
        used += utf16_units_of(text[i]);
        if (used > units) return text.substr(0, i);
    }
    return text;
}

void append_number(std::string& out, std::size_t value) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

// The text as a cell takes it, into `out`; a text too long for a cell is cut, its end marked,
// and `note` says so.
void cell_text_into(std::string_view text, std::string& out, std::string& note) {
    if (utf16_units(text) <= kCellUnits) {
        out.assign(text);
        return;
    }
    const std::string_view kept = start_of(text, kCellUnits - kCutMarkUnits);
    out.assign(kept);
    out += kCutMark;
    if (!note.empty()) note += '\n';
    note += "文本过长：原文共";
    append_number(note, characters(text));
    note += "字，超出单元格的容量，这里只保留了前";
    append_number(note, characters(kept));
    note += "字。";
}

std::string_view error_text(int code) {
    for (const sheet::ErrorValue& e : sheet::kErrorValues)
        if (static_cast<int>(e.code) == code) return e.text;
    return "#N/A";
}

const checking::ListInfo& list_info(FindingKind kind) {
    return checking::list_table()[checking::index(checking::list_of(kind))];
}

// The sheet's column where the finding's fault shows: the text when it names a code that the
// record leaves out, else the record.
lxw_col_t faulty_column(const Finding& finding) {
    const auto* stock = std::get_if<checking::StockCodeFault>(&finding.what);
    if (stock && stock->problem == checking::StockProblem::code_in_text) return kTextColumn;
    return kRecordColumn;
}

// The copy being written; the library's workbook is closed (and so written) once.
struct CopyBook {
    lxw_workbook* book = nullptr;
    lxw_worksheet* rows = nullptr;
    std::array<lxw_format*, checking::kFindingKinds> fills{};
    lxw_format* heading = nullptr;
    lxw_col_t last_column = 0;
    std::string text;  // one buffer for every cell's text
    std::string note;  // and one for every note

    CopyBook() = default;
    CopyBook(const CopyBook&) = delete;
    CopyBook& operator=(const CopyBook&) = delete;
    ~CopyBook() {
        if (book) close_book(book);
    }
    lxw_error close() { return close_book(std::exchange(book, nullptr)); }

  private:
    // Closing packs the file and stamps it with the library's call of gmtime(), which is not safe
    // on two threads at once, and many workbooks are copied side by side: one closes at a time.
    static lxw_error close_book(lxw_workbook* closing) {
        static std::mutex one_at_a_time;
        const std::lock_guard lock(one_at_a_time);
        return xlsxwriter().workbook_close(closing);
    }
};

// A cell the copy cannot hold (a column beyond the last one) is left out; anything else the
// library refuses ends the copy.
bool failed(lxw_error error) {
    return error != LXW_NO_ERROR && error != LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
}

lxw_error write_value(CopyBook& copy, lxw_row_t r, lxw_col_t c, const sheet::Cell& cell,
                      lxw_format* format) {
    switch (cell.kind) {
        case sheet::CellKind::Text:
            // Written as text whatever it starts with: a cell's "=..." is data, never a formula.
            cell_text_into(cell.text, copy.text, copy.note);
            return xlsxwriter().worksheet_write_string(copy.rows, r, c, copy.text.c_str(), format);
        case sheet::CellKind::Number:
            if (std::isfinite(cell.number))
                return xlsxwriter().worksheet_write_number(copy.rows, r, c, cell.number, format);
            return xlsxwriter().worksheet_write_string(copy.rows, r, c, "#NUM!", format);
        case sheet::CellKind::Boolean:
            return xlsxwriter().worksheet_write_boolean(copy.rows, r, c, cell.code() != 0, format);
        case sheet::CellKind::Error:
            // The library writes an error value only as a formula's result; the copy holds
            // none, so the value stands as its text.
            return xlsxwriter().worksheet_write_string(copy.rows, r, c,
                                                       error_text(cell.code()).data(), format);
        case sheet::CellKind::Empty:
            break;
    }
    return format ? xlsxwriter().worksheet_write_blank(copy.rows, r, c, format) : LXW_NO_ERROR;
}

lxw_error write_note(CopyBook& copy, lxw_row_t r, lxw_col_t c) {
    lxw_comment_options options{};
    options.width = 360;
    options.height = 140;
    return xlsxwriter().worksheet_write_comment_opt(copy.rows, r, c, copy.note.c_str(), &options);
}

// One row of the sheet, its findings (the selected lists' ones for that row) marked.
lxw_error write_row(CopyBook& copy, const sheet::Row& row, std::span<const Finding* const> marks) {
    const auto r = static_cast<lxw_row_t>(row.index);
    std::string labels;
    std::array<bool, checking::kFindingKinds> seen{};
    for (const Finding* f : marks) seen[kind_index(checking::kind_of(*f))] = true;
    for (std::size_t k = 0; k < seen.size(); ++k) {
        if (!seen[k]) continue;
        if (!labels.empty()) labels += "；";
        labels += kLooks[k].label;
    }
    if (row.index == 0) labels = kResultColumnHeading;
    lxw_error error = LXW_NO_ERROR;
    if (!labels.empty()) {
        error = xlsxwriter().worksheet_write_string(copy.rows, r, 0, labels.c_str(),
                                                    row.index == 0 ? copy.heading : nullptr);
        if (failed(error)) return error;
    }
    const std::size_t columns =
        std::max<std::size_t>(row.cells.size(), marks.empty() ? 0 : kRecordColumn + 1);
    for (std::size_t c = 0; c < columns; ++c) {
        const sheet::Cell& cell = row[c];
        copy.note.clear();
        lxw_format* fill = nullptr;
        for (const Finding* f : marks) {
            if (faulty_column(*f) != c) continue;
            if (!fill) fill = copy.fills[kind_index(checking::kind_of(*f))];
            if (!copy.note.empty()) copy.note += '\n';
            copy.note += fault_note(*f);
        }
        if (cell.kind == sheet::CellKind::Empty && !fill) continue;
        const auto column = static_cast<lxw_col_t>(std::min<std::size_t>(c + 1, LXW_COL_MAX));
        if (failed(error = write_value(copy, r, column, cell, fill))) return error;
        if (error == LXW_NO_ERROR) copy.last_column = std::max(copy.last_column, column);
        if (!copy.note.empty() && failed(error = write_note(copy, r, column))) return error;
    }
    return LXW_NO_ERROR;
}

// The findings of the selected lists, in row order.
std::vector<const Finding*> marked_findings(const checking::CheckResult& result,
                                            const CheckSelections& selections) {
    std::vector<const Finding*> marks;
    for (const checking::ListInfo& list : checking::list_table())
        if (selections[list.kind])
            for (const Finding& f : result.list(list.kind)) marks.push_back(&f);
    std::ranges::stable_sort(marks, {}, &Finding::row);
    return marks;
}

// Copies the sheet's rows again from the workbook, marking the findings; gives why it could not.
std::optional<std::string> copy_rows(CopyBook& copy, const fs::path& workbook,
                                     std::size_t sheet_index,
                                     std::span<const Finding* const> marks) {
    auto book = checking::open_workbook(workbook);
    if (!book) return "cannot read the workbook again: " + book.error().message;
    auto rows = (*book)->rows(sheet_index);
    if (!rows) return "cannot read the workbook again: " + rows.error().message;
    std::size_t next = 0;
    while (const sheet::Row* row = (*rows)->next()) {
        if (row->index >= LXW_ROW_MAX) break;
        while (next < marks.size() && marks[next]->row <= row->index) ++next;
        std::size_t end = next;
        while (end < marks.size() && marks[end]->row == row->index + 1) ++end;
        if (const lxw_error error = write_row(copy, *row, marks.subspan(next, end - next)))
            return xlsxwriter().lxw_strerror(error);
        next = end;
    }
    if ((*rows)->error()) return "cannot read the workbook again: " + (*rows)->error()->message;
    return std::nullopt;
}

void write_text_row(lxw_worksheet* sheet, lxw_row_t r, std::string_view title,
                    const checking::MarkCounts* counts, lxw_format* format) {
    xlsxwriter().worksheet_write_string(sheet, r, 0, std::string(title).c_str(), format);
    if (!counts) return;
    lxw_col_t c = 1;
    for (std::uint64_t count :
         {counts->positive, counts->neutral, counts->negative, counts->abnormal, counts->total()})
        xlsxwriter().worksheet_write_number(sheet, r, c++, static_cast<double>(count), nullptr);
}

// The statistics table: a row per group heading, then a row per title with its counts, then
// the further titles the workbook used.
void write_statistics(CopyBook& copy, const checking::CheckResult& result) {
    lxw_worksheet* sheet =
        xlsxwriter().workbook_add_worksheet(copy.book, std::string(kStatisticsSheetName).c_str());
    if (!sheet) return;
    xlsxwriter().worksheet_set_column(sheet, 0, 0, 24, nullptr);
    xlsxwriter().worksheet_freeze_panes(sheet, 1, 0);
    lxw_row_t r = 0;
    const char* const headings[] = {"标题", "正", "中", "负", "异常", "共计"};
    for (lxw_col_t c = 0; c < std::size(headings); ++c)
        xlsxwriter().worksheet_write_string(sheet, r, c, headings[c], copy.heading);
    if (!result.readable()) {
        write_text_row(sheet, ++r, open_failure_line(result.workbook), nullptr, nullptr);
        return;
    }
    std::unordered_map<std::string_view, const checking::MarkCounts*> counts;
    for (const checking::TitleCounts& entry : result.title_counts)
        counts.emplace(entry.title, &entry.counts);
    static const checking::MarkCounts zeros{};
    for (const checking::CategoryGroup& group : checking::category_groups()) {
        write_text_row(sheet, ++r, group.name, nullptr, copy.heading);
        for (std::string_view title : group.subcategories) {
            const auto it = counts.find(title);
            write_text_row(sheet, ++r, title, it == counts.end() ? &zeros : it->second, nullptr);
        }
    }
    for (const checking::TitleCounts& entry : result.title_counts)
        if (!checking::is_category(entry.title))
            write_text_row(sheet, ++r, entry.title, &entry.counts, nullptr);
}

// The name of the copy's first sheet: the checked sheet's, unless the spreadsheet program would
// refuse it or the statistics sheet has it.
std::string rows_sheet_name(lxw_workbook* book, const checking::CheckResult& result) {
    if (result.readable() && result.sheets.target < result.sheets.all.size()) {
        const std::string& name = result.sheets.all[result.sheets.target];
        if (name != kStatisticsSheetName &&
            xlsxwriter().workbook_validate_sheet_name(book, name.c_str()) == LXW_NO_ERROR &&
            name.find('\0') == std::string::npos)
            return name;
    }
    return "数据";
}

void set_up_rows_sheet(CopyBook& copy, const checking::CheckResult& result) {
    copy.heading = xlsxwriter().workbook_add_format(copy.book);
    xlsxwriter().format_set_bold(copy.heading);
    for (std::size_t k = 0; k < copy.fills.size(); ++k) {
        copy.fills[k] = xlsxwriter().workbook_add_format(copy.book);
        xlsxwriter().format_set_pattern(copy.fills[k], LXW_PATTERN_SOLID);
        xlsxwriter().format_set_bg_color(copy.fills[k], kLooks[k].fill);
    }
    copy.rows =
        xlsxwriter().workbook_add_worksheet(copy.book, rows_sheet_name(copy.book, result).c_str());
    if (!copy.rows) return;
    xlsxwriter().worksheet_set_comments_author(copy.rows, "datacheck");
    // Columns are set before any row, as the library streams rows to disk.
    xlsxwriter().worksheet_set_column(copy.rows, 0, 0, 22, nullptr);
    xlsxwriter().worksheet_set_column(copy.rows, kTextColumn + 1, kTextColumn + 1, 60, nullptr);
    xlsxwriter().worksheet_set_column(copy.rows, kRecordColumn + 1, kRecordColumn + 1, 45, nullptr);
    xlsxwriter().worksheet_freeze_panes(copy.rows, 1, 0);
}

// Writes the whole copy into `file`, which this process created; gives why it could not.
std::optional<std::string> build_copy(const fs::path& file, const checking::CheckResult& result,
                                      const CheckSelections& selections, const fs::path& workbook) {
    if (std::optional<std::string> why = load_xlsxwriter()) return why;
    CopyBook copy;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;  // a sheet of a million rows may pass 4 GB unpacked
    // libxlsxwriter opens the file with the C library's fopen, which takes no UTF-8 on Windows.
    copy.book = xlsxwriter().workbook_new_opt(fopen_name(file).c_str(), &options);
    if (!copy.book) return "cannot start the workbook";
    set_up_rows_sheet(copy, result);
    if (!copy.rows) return "cannot start the workbook";
    lxw_row_t last_row = 0;
    if (!result.readable()) {
        xlsxwriter().worksheet_write_string(
            copy.rows, 0, 0, std::string(kResultColumnHeading).c_str(), copy.heading);
        xlsxwriter().worksheet_write_string(copy.rows, 1, 0,
                                            open_failure_line(result.workbook).c_str(), nullptr);
        last_row = 1;
    } else {
        const std::vector<const Finding*> marks = marked_findings(result, selections);
        if (auto why = copy_rows(copy, workbook, result.sheets.target, marks)) return why;
        last_row = static_cast<lxw_row_t>(
            std::min<std::size_t>(std::max<std::size_t>(result.rows, 1) - 1, LXW_ROW_MAX - 1));
    }
    xlsxwriter().worksheet_autofilter(copy.rows, 0, 0, last_row, copy.last_column);
    write_statistics(copy, result);
    if (const lxw_error error = copy.close()) return xlsxwriter().lxw_strerror(error);
    return std::nullopt;
}

// The file the library writes, beside the copy, until its bytes are in the copy's temporary
// file; removed in any case.
struct Draft {
    fs::path path;
    ~Draft() {
        std::error_code ignored;
        if (!path.empty()) fs::remove(path, ignored);
    }
};

std::error_code create_draft(const fs::path& file, Draft& draft) {
    std::random_device random;
    std::error_code ec;
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path name = file.filename();
        name += ".draft" + std::to_string(random()) + ".tmp";
        NewFile created = NewFile::create(file.parent_path() / name, ec);
        if (!ec) {
            draft.path = file.parent_path() / name;
            return created.close();
        }
        if (ec != std::errc::file_exists) break;
    }
    return ec;
}

// Puts the draft's bytes into the report's output; a draft that cannot be read back stops it.
void put_file(const fs::path& from, ReportOutput& out) {
    std::ifstream in(from, std::ios::binary);
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        out.put({buffer.data(), got});
    }
    if (in.bad() || !in.eof()) throw std::system_error(std::make_error_code(std::errc::io_error));
}

}  // namespace

std::string fault_note(const Finding& finding) {
    using namespace checking;
    std::string note(list_info(kind_of(finding)).heading);
    note += '\n';
    std::visit(Overloaded{
                   [&](const FormatError& e) {
                       note += "记录应有四个字段，这里只有三个：";
                       append_list_text(note, e.fields());
                   },
                   [&](const CompanyMissing& e) {
                       note += "公司名称“" + std::string(e.company) + "”不在新闻文本中";
                   },
                   [&](const WordsMissing& e) {
                       note += "标注实体不在新闻文本中：";
                       const std::vector<std::string_view> missing = missing_words(e);
                       if (missing.empty())
                           append_list_text(note, e.words());
                       else
                           note += list_text(missing);
                   },
                   [&](const AbnormalMark& e) {
                       note += "情感标记“" + std::string(e.mark) + "”不是正、中、负之一";
                   },
                   [&](const StockCodeFault& e) {
                       switch (e.problem) {
                           case StockProblem::code_in_text:
                               note += "股票代码写作“无”，新闻文本中却有股票代码";
                               note += stock_tail(e);
                               break;
                           case StockProblem::not_found:
                               note += "股票代码“" + std::string(e.code) + "”未在新闻文本中找到";
                               break;
                           case StockProblem::wrong_length:
                               note += "股票代码“" + std::string(e.code) +
                                       "”长度错误，应为四至六位数字";
                               break;
                       }
                   },
                   [&](const BrokenOff&) {
                       note += "这一行无法检查完：记录缺少所需的字段，或新闻文本不是文本";
                   },
                   [&](const MarkedRow& e) { note += "情感标记“" + std::string(e.mark) + "”"; },
               },
               finding.what);
    if (utf16_units(note) > kNoteUnits) {
        note.resize(start_of(note, kNoteUnits - 2).size());
        note += "……";
    }
    return note;
}

WriteOutcome write_marked_copy(const checking::CheckResult& result,
                               const CheckSelections& selections, const fs::path& workbook,
                               const fs::path& dir, const Opener& opener) {
    const fs::path file = dir / kMarkedCopyName;
    Draft draft;
    if (const std::error_code ec = create_draft(file, draft))
        return WriteError{file, ec.message(), ec};
    if (std::optional<std::string> why = build_copy(draft.path, result, selections, workbook))
        return WriteError{file, *why, std::make_error_code(std::errc::io_error)};
    return write_report(
        file, [&](ReportOutput& out) { put_file(draft.path, out); }, workbook, opener);
}

}  // namespace reports
