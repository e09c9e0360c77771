#include "workbooks.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <system_error>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "reports/check_report.h"
#include "reports/json_report.h"
#include "reports/query_report.h"
#include "reports/report_file.h"
#include "reports/shown_name.h"
#include "reports/statistics_report.h"
#include "reports/summary.h"

namespace cli {
namespace {

using reports::utf8;

namespace fs = std::filesystem;

// A name as the folders of Windows and macOS compare it, so that two names that would be one
// folder there are one here: each part case-folded (beyond ASCII too) and canonically
// decomposed, without the dots and spaces at its end that Windows drops; parts joined by '/'.
std::string folded(const fs::path& path) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    std::string key;
    for (const fs::path& part : path) {
        // Bytes that are not UTF-8 are kept apart by their escapes.
        std::string text = reports::escaped_name(part);
        text.erase(text.find_last_not_of(". ") + 1);  // dots and spaces alone: nothing left
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
        if (U_SUCCESS(status)) u = nfd->normalize(u, status);
        u.foldCase();
        if (U_SUCCESS(status)) u = nfd->normalize(u, status);
        if (!key.empty()) key += '/';
        u.toUTF8String(key);
    }
    return key;
}

bool is_workbook_name(const fs::path& file) {
    std::string extension = utf8(file.extension());
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return (extension == ".xls" || extension == ".xlsx") && !utf8(file).starts_with("~$");
}

// The workbooks in a folder, sorted by their path from it.
template <class Iterator>
void scan(const fs::path& folder, Iterator entries, std::error_code ec, WorkbookList& list) {
    std::vector<fs::path> found;
    for (; entries != Iterator(); entries.increment(ec)) {
        std::error_code kind_error;
        if (!entries->is_directory(kind_error) && is_workbook_name(entries->path().filename()))
            found.push_back(entries->path());
    }
    if (ec) {
        list.problems.push_back("cannot read the folder " + reports::shown_name(folder) + ": " +
                                ec.message());
    } else if (found.empty()) {
        list.problems.push_back("no workbook (.xls, .xlsx) in the folder " +
                                reports::shown_name(folder));
    }
    std::sort(found.begin(), found.end(),
              [](const fs::path& a, const fs::path& b) { return a.u8string() < b.u8string(); });
    list.workbooks.insert(list.workbooks.end(), found.begin(), found.end());
}

fs::path absolute_path(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal();
}

// The path from the folder, or from the top when no folder is shared (two drives on Windows).
fs::path path_from(const fs::path& folder, const fs::path& absolute) {
    if (!folder.empty()) return absolute.lexically_relative(folder);
    std::string drive = utf8(absolute.root_name());
    std::erase(drive, ':');
    return fs::path(std::u8string(drive.begin(), drive.end())) / absolute.relative_path();
}

// The longest leading run of folders that every path shares.
fs::path common_folder(const std::vector<fs::path>& folders) {
    fs::path common = folders.front();
    for (const fs::path& folder : folders) {
        fs::path shared;
        auto a = common.begin();
        auto b = folder.begin();
        for (; a != common.end() && b != folder.end() && *a == *b; ++a, ++b) shared /= *a;
        common = shared;
    }
    return common;
}

// The names a report folder never has, in any case, at any depth: the summary's in the report
// directory, the reports' beside a workbook's folder inside another's.
bool reserved(std::string_view folded_name) {
    static const std::set<std::string> names = [] {
        std::set<std::string> n;
        for (std::u8string_view name : reports::kSummaryNames) n.insert(folded(fs::path(name)));
        for (const char8_t* name :
             {reports::kCheckReportName, reports::kStatisticsReportName, reports::kQueryReportName,
              reports::kCheckJsonName, reports::kStatisticsJsonName, reports::kQueryJsonName})
            n.insert(folded(fs::path(name)));
        return n;
    }();
    // Split by hand: clang with libstdc++ 12 cannot compile std::views::split here.
    for (std::size_t start = 0;;) {
        const std::size_t end = folded_name.find('/', start);
        if (names.contains(std::string(folded_name.substr(start, end - start)))) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// Whether a part would not be a folder of its own: empty, ".", ".." or dots alone (Windows
// drops the dots and spaces at a name's end, so "..." is the folder itself there).
bool degenerate(const fs::path& part) {
    return utf8(part).find_first_not_of(". ") == std::string::npos;
}

// A folder part for each of the path's folders: "_" for one that would not be a folder of its
// own, and a reserved name with "_" after it.
fs::path folder_parts(const fs::path& folders) {
    fs::path parts;
    for (const fs::path& part : folders) {
        if (degenerate(part)) {
            parts /= "_";
        } else if (reserved(folded(part))) {
            parts /= part;
            parts += "_";
        } else {
            parts /= part;
        }
    }
    return parts;
}

// The name's first part that is a folder of its own, else "_".
fs::path first_sound(const fs::path& a, const fs::path& b) {
    return !degenerate(a) ? a : !degenerate(b) ? b : fs::path("_");
}

// The report folder at each level: 0 the file name without its extension; 1 that below the
// path from the common folder; 2 the same with the extension.
constexpr int kLastLevel = 2;
fs::path name_at(const fs::path& named, const fs::path& from_common, int level) {
    switch (level) {
        case 0:
            return first_sound(named.stem(), named.filename());
        case 1:
            return folder_parts(from_common.parent_path()) /
                   first_sound(from_common.stem(), from_common.filename());
        default:
            return folder_parts(from_common.parent_path()) /
                   first_sound(from_common.filename(), {});
    }
}

}  // namespace

WorkbookList list_workbooks(std::span<const fs::path> named, bool recursive) {
    WorkbookList list;
    constexpr auto options = fs::directory_options::skip_permission_denied;
    for (const fs::path& name : named) {
        std::error_code ec;
        if (!fs::is_directory(name, ec)) {
            list.workbooks.push_back(name);
        } else if (recursive) {
            fs::recursive_directory_iterator entries(name, options, ec);
            scan(name, std::move(entries), ec, list);
        } else {
            fs::directory_iterator entries(name, options, ec);
            scan(name, std::move(entries), ec, list);
        }
    }
    // A workbook named twice is checked once.
    std::set<fs::path> seen;
    std::erase_if(list.workbooks,
                  [&](const fs::path& w) { return !seen.insert(absolute_path(w)).second; });
    return list;
}

std::vector<fs::path> report_folders(std::span<const fs::path> workbooks) {
    const std::size_t n = workbooks.size();
    // Each workbook's path from the common folder of those whose first choice of name it
    // shares: the annotators' folders that tell two data_check.xls apart.
    std::vector<fs::path> from_common(n);
    std::map<std::string, std::vector<std::size_t>> by_name;
    for (std::size_t k = 0; k < n; ++k)
        by_name[folded(name_at(workbooks[k], workbooks[k], 0))].push_back(k);
    for (const auto& [name, sharing] : by_name) {
        std::vector<fs::path> parents;
        for (std::size_t k : sharing) parents.push_back(absolute_path(workbooks[k]).parent_path());
        const fs::path common = common_folder(parents);
        for (std::size_t k : sharing)
            from_common[k] = path_from(common, absolute_path(workbooks[k]));
    }

    // Every name is made before any workbook is checked: those that meet another's (or a
    // report's or the summary's) take the next level, the lowest first, until none does.
    std::vector<int> level(n, 0);
    std::vector<fs::path> folders(n);
    for (bool raised = true; raised;) {
        raised = false;
        std::map<std::string, std::vector<std::size_t>> meeting;
        for (std::size_t k = 0; k < n; ++k) {
            folders[k] = name_at(workbooks[k], from_common[k], level[k]);
            meeting[folded(folders[k])].push_back(k);
        }
        for (const auto& [name, sharing] : meeting) {
            if (sharing.size() < 2 && !reserved(name)) continue;
            int lowest = kLastLevel;
            for (std::size_t k : sharing) lowest = std::min(lowest, level[k]);
            for (std::size_t k : sharing) {
                if (level[k] == lowest && lowest < kLastLevel) {
                    ++level[k];
                    raised = true;
                }
            }
        }
    }
    // Names that still meet (two files in one folder whose names differ only in case): the
    // first keeps its name, each later one is numbered.
    std::multiset<std::string> pending;
    for (const fs::path& folder : folders) pending.insert(folded(folder));
    std::set<std::string> given;
    for (fs::path& folder : folders) {
        const std::string own = folded(folder);
        pending.erase(pending.find(own));
        if (given.contains(own) || reserved(own)) {
            const fs::path plain = folder;
            for (int number = 2;; ++number) {
                (folder = plain) += "~" + std::to_string(number);
                const std::string name = folded(folder);
                if (!given.contains(name) && !pending.contains(name) && !reserved(name)) break;
            }
        }
        given.insert(folded(folder));
    }
    return folders;
}

}  // namespace cli
