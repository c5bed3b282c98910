// make_library PATH RECORDS: writes a generated record file for trying the
// program on a large library.
#include "library_generator.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_library PATH RECORDS\n");
        return 2;
    }
    try {
        bench::makeLibrary(argv[1], std::atol(argv[2]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_library: %s\n", e.what());
        return 1;
    }
    return 0;
}
