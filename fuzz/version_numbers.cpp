// The number list that orders launcher versions. Every number comes from one run of
// digits in the text, in order, and the comparison is a consistent order.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "selfupdate/launcher_version.h"

namespace {

// The digit runs of the text, without leading zeros ("0" for a run of zeros).
std::vector<std::string> digit_runs(const std::string& text) {
    std::vector<std::string> runs;
    std::string run;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            run += text[i];
            continue;
        }
        if (run.empty()) continue;
        size_t first = run.find_first_not_of('0');
        runs.push_back(first == std::string::npos ? "0" : run.substr(first));
        run.clear();
    }
    return runs;
}

// Each number is the next run that fits in 64 bits; the runs too large are left out.
void check_numbers(const std::string& text) {
    const auto numbers = morvane::version_numbers(text);
    const auto runs = digit_runs(text);
    const std::string kMax = std::to_string(UINT64_MAX);
    size_t next = 0;
    for (const std::string& run : runs) {
        const bool fits = run.size() < kMax.size() || (run.size() == kMax.size() && run <= kMax);
        if (!fits) continue;
        morvane::fuzz::check(next < numbers.size(), "a digit run that fits is missing");
        morvane::fuzz::check(std::to_string(numbers[next]) == run, "a number differs from its digit run");
        ++next;
    }
    morvane::fuzz::check(next == numbers.size(), "a number comes from no digit run");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using morvane::compare_version_numbers;
    using morvane::fuzz::check;
    FuzzedDataProvider input(data, size);
    const std::string a = input.ConsumeRandomLengthString(64);
    const std::string b = input.ConsumeRandomLengthString(64);
    const std::string c = input.ConsumeRemainingBytesAsString();
    check_numbers(a);
    check_numbers(b);
    check_numbers(c);

    const auto na = morvane::version_numbers(a), nb = morvane::version_numbers(b),
               nc = morvane::version_numbers(c);
    const int ab = compare_version_numbers(na, nb);
    check(compare_version_numbers(na, na) == 0, "a version differs from itself");
    check(ab == -compare_version_numbers(nb, na), "the comparison is not antisymmetric");
    if (ab <= 0 && compare_version_numbers(nb, nc) <= 0)
        check(compare_version_numbers(na, nc) <= 0, "the comparison is not transitive");
    check(morvane::is_newer_version(a, b) == (ab > 0), "is_newer_version disagrees with the comparison");
    return 0;
}
