#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Which workbooks a call checks, and where each one's reports go when there are many.
namespace cli {

struct WorkbookList {
    std::vector<std::filesystem::path> workbooks;  // in the order named, each once
    std::vector<std::string> problems;             // folders that gave none, one line each
};

// Each name that is a folder stands for the .xls and .xlsx files in it (by name, any case;
// sorted; with `recursive` those in its folders too); any other name is a workbook as it stands,
// to be read or refused by the reader. Office's lock files ("~$name.xlsx") are no workbooks.
WorkbookList list_workbooks(std::span<const std::filesystem::path> named, bool recursive);

// The folder below the report directory for each workbook: its file name without the extension;
// where two workbooks share that name (in any case), the path of each from their common parent
// folder without the extension ("annotator07/data_check"), and with it when that is shared too.
// The names are compared as Windows and macOS folders are (in any case, a name's closing dots
// and spaces dropped), and made whole before any workbook is checked: no two alike, none the
// summary's or a report's name, every part a folder of its own ("...xls" gives "...xls", never
// ".."), and a name still shared after all that numbered ("a.xls~2").
std::vector<std::filesystem::path> report_folders(std::span<const std::filesystem::path> workbooks);

}  // namespace cli
