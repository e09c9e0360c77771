// A process that only reads a file and touches every byte: the baseline for whole-process
// timings of datacheck-cli.
#include <cstdio>
#include <exception>

#include "touch_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: touch_file FILE\n");
        return 2;
    }
    try {
        std::printf("%llu\n", static_cast<unsigned long long>(bench::read_and_touch(argv[1])));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}
