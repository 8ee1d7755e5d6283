// Started by the process tests: prints the descriptors it was started with on one line,
// then, given a path, what that path holds.
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

int main(int argc, char** argv) {
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) return 2;
    std::vector<int> open;
    while (dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        int fd = std::atoi(entry->d_name);
        if (fd != dirfd(listing)) open.push_back(fd);
    }
    closedir(listing);
    std::sort(open.begin(), open.end());
    for (size_t index = 0; index < open.size(); ++index) std::cout << (index ? " " : "") << open[index];
    std::cout << "\n";
    if (argc > 1) std::cout << std::ifstream(argv[1], std::ios::binary).rdbuf();
    return 0;
}
