#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "desktop_opener.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <filesystem>

// Wide arguments, so that titles and paths in any script arrive intact; the core takes UTF-8.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::u8string s = std::filesystem::path(argv[i]).u8string();
        args.emplace_back(s.begin(), s.end());
    }
    // Report bytes go out unchanged: no LF to CR LF translation on top of the report's own.
    _setmode(_fileno(stdout), _O_BINARY);
    return cli::run(args, std::cout, std::cerr, cli::desktop_opener);
}
#else
#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Freed memory stays with the heap for the next workbook instead of going back to the
    // system: every page mapped afresh costs a fault when first written. Fixed thresholds also
    // keep glibc from raising them on its own as large blocks come and go. Blocks of 8 MiB and
    // more still get mappings of their own: from a thread's arena they could need a new heap,
    // whose reserved address space a process under a cap on it may not have.
    mallopt(M_MMAP_THRESHOLD, 8 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
    const std::vector<std::string> args(argv + 1, argv + argc);
    return cli::run(args, std::cout, std::cerr, cli::desktop_opener);
}
#endif
