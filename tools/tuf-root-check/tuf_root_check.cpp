// Run by the build's configuration on the root a launcher is to trust: a root the
// launcher could not read, or one its own keys do not vouch for, would make every
// launcher built with it refuse the website.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "trust/tuf_metadata.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream file(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        std::printf("cannot be read\n");
        return 1;
    }
    auto root = morvane::read_self_signed_root(text);
    if (!root.ok()) {
        std::printf("%s\n", root.error().c_str());
        return 1;
    }
    std::printf("version %llu\n", static_cast<unsigned long long>(root->header.version));
    return 0;
}
