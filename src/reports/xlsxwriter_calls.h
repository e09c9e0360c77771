#pragma once

#include <xlsxwriter.h>

#include <optional>
#include <string>

// The libxlsxwriter calls the marked copy makes. Where the library is shared, it is loaded at the
// first marked copy, not when the program starts: it brings libcrypto along, whose loading costs
// every process a few milliseconds and over a megabyte, and most runs write no copy.
namespace reports {

struct XlsxWriterCalls {
    decltype(&::lxw_strerror) lxw_strerror;
    decltype(&::workbook_new_opt) workbook_new_opt;
    decltype(&::workbook_close) workbook_close;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet;
    decltype(&::workbook_add_format) workbook_add_format;
    decltype(&::workbook_validate_sheet_name) workbook_validate_sheet_name;
    decltype(&::format_set_bold) format_set_bold;
    decltype(&::format_set_pattern) format_set_pattern;
    decltype(&::format_set_bg_color) format_set_bg_color;
    decltype(&::worksheet_set_column) worksheet_set_column;
    decltype(&::worksheet_freeze_panes) worksheet_freeze_panes;
    decltype(&::worksheet_autofilter) worksheet_autofilter;
    decltype(&::worksheet_set_comments_author) worksheet_set_comments_author;
    decltype(&::worksheet_write_string) worksheet_write_string;
    decltype(&::worksheet_write_number) worksheet_write_number;
    decltype(&::worksheet_write_boolean) worksheet_write_boolean;
    decltype(&::worksheet_write_blank) worksheet_write_blank;
    decltype(&::worksheet_write_comment_opt) worksheet_write_comment_opt;
};

// Loads the library once per process; gives why it cannot be had, nothing when it is there.
std::optional<std::string> load_xlsxwriter();

// The calls; only after load_xlsxwriter() gave nothing.
const XlsxWriterCalls& xlsxwriter();

// Fills `calls` from the shared library of that name (where the library is linked in, the name
// is not used); gives why it could not.
std::optional<std::string> load_xlsxwriter_from(const char* library, XlsxWriterCalls& calls);

}  // namespace reports
