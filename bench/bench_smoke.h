#pragma once
// `--smoke`: every phase of a bench runs briefly, so that `make test` sees each one do
// its work and print its figures. A smoke run's figures are not measurements: goals
// are judged on full runs only.
#include <cstdio>
#include <cstring>

namespace bench {

inline bool SmokeMode(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--smoke") == 0) return true;
    return false;
}

/// A phase that did no work: says which, for the exit code to follow.
inline bool NoWork(bool failed, const char* what) {
    if (failed) std::fprintf(stderr, "bench: no work in %s\n", what);
    return failed;
}

}  // namespace bench
