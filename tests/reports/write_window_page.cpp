// write_window_page WORKBOOK DIR [LIST...]: writes DIR/检查结果.html as the window's "查看结果"
// does, to start with the lists named (format, company, entity, stock, unknown), for the browser
// test.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "checking/full_check.h"
#include "reports/check_page.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: write_window_page WORKBOOK DIR [LIST...]\n");
        return 2;
    }
    reports::CheckSelections shown;
    shown.on.fill(false);
    for (int k = 3; k < argc; ++k) {
        const auto& lists = checking::list_table();
        const auto list =
            std::ranges::find(lists, std::string_view(argv[k]), &checking::ListInfo::name);
        if (list == lists.end()) {
            std::fprintf(stderr, "write_window_page: no list named %s\n", argv[k]);
            return 2;
        }
        shown[list->kind] = true;
    }
    const checking::CheckResult result = checking::check_workbook(argv[1]);
    if (const reports::WriteOutcome failed =
            reports::write_check_page(result, result.sheets.target, argv[2], argv[1], {}, shown)) {
        std::fprintf(stderr, "write_window_page: %s\n", failed->reason.c_str());
        return 1;
    }
    return 0;
}
