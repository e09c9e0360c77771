#include "harness.h"

#if defined(__unix__)
#include <sys/resource.h>
#endif

namespace bench {

std::uint64_t peak_rss_bytes() {
#if defined(__unix__)
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
#endif
    return 0;
}

}  // namespace bench
