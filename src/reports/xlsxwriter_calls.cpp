/*
 * Fills a table of function pointers through which libxlsxwriter is called. Depending on
 * DATACHECK_XLSXWRITER_LIBRARY, the pointers come from a shared library opened at run time or from
 * the functions linked into the program. One macro list drives both ways, so a new call needs an
 * entry there and a member of the same name in XlsxWriterCalls. load_xlsxwriter must have
 * succeeded before the table from xlsxwriter() is used.
 */
#include "xlsxwriter_calls.h"

#include <mutex>

#ifdef DATACHECK_XLSXWRITER_LIBRARY
#include <dlfcn.h>
#endif

namespace reports {

namespace {

// Each call the marked copy makes, by name.
#define DATACHECK_XLSXWRITER_CALLS(CALL) \
    CALL(lxw_strerror)                   \
    CALL(workbook_new_opt)               \
    CALL(workbook_close)                 \
    CALL(workbook_add_worksheet)         \
    CALL(workbook_add_format)            \
    CALL(workbook_validate_sheet_name)   \
    CALL(format_set_bold)                \
    CALL(format_set_pattern)             \
    CALL(format_set_bg_color)            \
    CALL(worksheet_set_column)           \
    CALL(worksheet_freeze_panes)         \
    CALL(worksheet_autofilter)           \
    CALL(worksheet_set_comments_author)  \
    CALL(worksheet_write_string)         \
    CALL(worksheet_write_number)         \
    CALL(worksheet_write_boolean)        \
    CALL(worksheet_write_blank)          \
    CALL(worksheet_write_comment_opt)

XlsxWriterCalls loaded_calls;

}  // namespace

// Returns nullopt on success, otherwise the reason. After a failure calls may be partly filled, so
// it must not be used.
std::optional<std::string> load_xlsxwriter_from(const char* library, XlsxWriterCalls& calls) {
#ifdef DATACHECK_XLSXWRITER_LIBRARY
    // Stays loaded for the rest of the process, as a linked library would.
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Read once and kept, because dlerror clears its message when read.
        const char* why = dlerror();
        return std::string("cannot load ") + library + (why ? std::string(": ") + why : "");
    }
// Looks up the symbol spelled like the member and casts it to that member's own pointer type. The
// return leaves the enclosing function, so the first name not found ends the loading and is the
// one reported.
#define DATACHECK_LOAD_CALL(name)                                                 \
    calls.name = reinterpret_cast<decltype(calls.name)>(dlsym(handle, #name));    \
    if (!calls.name) {                                                            \
        dlclose(handle);                                                          \
        return std::string(library) + " lacks " #name ": is it another version?"; \
    }
    DATACHECK_XLSXWRITER_CALLS(DATACHECK_LOAD_CALL)
#undef DATACHECK_LOAD_CALL
#else
    (void)library;
// The linker has already resolved these names, so this way cannot fail and ignores library.
#define DATACHECK_TAKE_CALL(name) calls.name = &::name;
    DATACHECK_XLSXWRITER_CALLS(DATACHECK_TAKE_CALL)
#undef DATACHECK_TAKE_CALL
#endif
    return std::nullopt;
}

std::optional<std::string> load_xlsxwriter() {
    static std::once_flag once;
    static std::optional<std::string> why;
    // The first caller loads while concurrent ones wait. Later calls get the same stored answer,
    // so a failed load is not tried again.
    std::call_once(once, [] {
#ifdef DATACHECK_XLSXWRITER_LIBRARY
        why = load_xlsxwriter_from(DATACHECK_XLSXWRITER_LIBRARY, loaded_calls);
#else
        why = load_xlsxwriter_from(nullptr, loaded_calls);
#endif
    });
    return why;
}

// Does not load anything itself.
const XlsxWriterCalls& xlsxwriter() {
    return loaded_calls;
}

}  // namespace reports

#undef DATACHECK_XLSXWRITER_CALLS
