// A process that only gets a file into memory and touches every byte: the floors for
// whole-process timings of datacheck-cli.
//   touch_file [--huge-pages | --mapped] FILE
#include <cstdio>
#include <cstring>
#include <exception>

#include "touch_file.h"

int main(int argc, char** argv) {
    bench::TouchMode mode = bench::TouchMode::FreshBuffer;
    int file = 1;
    if (argc == 3 && std::strcmp(argv[1], "--huge-pages") == 0) {
        mode = bench::TouchMode::HugePages;
        file = 2;
    } else if (argc == 3 && std::strcmp(argv[1], "--mapped") == 0) {
        mode = bench::TouchMode::Mapped;
        file = 2;
    } else if (argc != 2) {
        std::fprintf(stderr, "usage: touch_file [--huge-pages | --mapped] FILE\n");
        return 2;
    }
    try {
        std::printf("%llu\n",
                    static_cast<unsigned long long>(bench::read_and_touch(argv[file], mode)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}
