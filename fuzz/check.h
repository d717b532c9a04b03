// The fuzz targets' invariant check: a failed one names itself on stderr and
// aborts, which libFuzzer reports as a crash and keeps the input.
#ifndef ZORID3_FUZZ_CHECK_H
#define ZORID3_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FZ_CHECK(cond)                                                                          \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);       \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

#endif  // ZORID3_FUZZ_CHECK_H
