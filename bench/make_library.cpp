// make_library PATH RECORDS [realistic]: writes a generated record file for
// trying the program on a large library. make_library PATH reindex: builds the
// find index of a file anew, as for a file made without it.
#include "library_generator.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char* argv[]) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: make_library PATH RECORDS [realistic]\n");
        return 2;
    }
    try {
        if (argc == 3 && std::string(argv[2]) == "reindex") {
            bench::reindex(argv[1]);
            return 0;
        }
        const bool realistic = argc == 4 && std::string(argv[3]) == "realistic";
        bench::makeLibrary(argv[1], std::atol(argv[2]),
                           realistic ? bench::Texts::Realistic : bench::Texts::Uniform);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_library: %s\n", e.what());
        return 1;
    }
    return 0;
}
