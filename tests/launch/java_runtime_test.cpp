#include "launch/java_runtime.h"

#include <gtest/gtest.h>

#include "platform/system_names.h"
#include "support/sandbox.h"

namespace morvane::testing {
namespace {

// The 24 places of a shipped runtime, in the order they are searched, relative to
// the launcher's folder, written with this system's separator.
std::vector<std::string> candidate_suffixes() {
    const std::string java = platform::executable_name("java");
    const std::string system(platform::system_name());
    const char* bases[] = {"", "resources/", "../resources/", "../lib/morvane-launcher/resources/"};
    const std::string inner[] = {"jre/bin/" + java,
                                 "jre/" + system + "/bin/" + java,
                                 "resources/jre/bin/" + java,
                                 "resources/jre/" + system + "/bin/" + java,
                                 "jre/" + system + "/Contents/Home/bin/" + java,
                                 "resources/jre/" + system + "/Contents/Home/bin/" + java};
    std::vector<std::string> suffixes;
    for (const char* base : bases)
        for (const auto& path : inner)
            suffixes.push_back(std::filesystem::path(base + path).make_preferred().string());
    return suffixes;
}

// The launcher's folder and a suffix as the launcher writes the path out.
std::string joined(const std::filesystem::path& launcher, const std::string& suffix) {
    return (launcher / suffix).string();
}

class JavaRuntimeTest : public SandboxedTest {
protected:
    // A launcher installed two folders deep, so that "../lib/..." stays in the tree.
    std::filesystem::path make_launcher_folder(const std::string& tree) const {
        auto folder = sandbox() / tree / "install" / "launcher";
        std::filesystem::create_directories(folder);
        return folder;
    }
};

TEST_F(JavaRuntimeTest, EachCandidateWinsOverAllLaterOnesAndIsAnsweredAsBuilt) {
    auto suffixes = candidate_suffixes();
    for (size_t winner = 0; winner < suffixes.size(); ++winner) {
        auto launcher = make_launcher_folder("tree" + std::to_string(winner));
        // Some places are reached from two bases (E/resources + jre/... is also E +
        // resources/jre/...).
        auto is_earlier_place = [&](const std::filesystem::path& place) {
            for (size_t earlier = 0; earlier < winner; ++earlier)
                if ((launcher / suffixes[earlier]).lexically_normal() == place.lexically_normal())
                    return true;
            return false;
        };
        // A candidate that is an earlier one under another name is always answered as the earlier.
        if (is_earlier_place(launcher / suffixes[winner])) continue;
        for (size_t index = winner; index < suffixes.size(); ++index)
            if (!is_earlier_place(launcher / suffixes[index])) write_text(launcher / suffixes[index], "");
        std::string expected = joined(launcher, suffixes[winner]);

        ::testing::internal::CaptureStderr();
        std::string found = find_java_runtime_in(launcher);
        std::string said = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(found, expected) << "candidate " << winner;
        EXPECT_EQ(said, "Found bundled JRE at: " + expected + "\n") << "candidate " << winner;
    }
}

TEST_F(JavaRuntimeTest, FolderNamedJavaCountsAsFound) {
    auto launcher = make_launcher_folder("tree");
    const std::string suffix = candidate_suffixes()[13];  // ../resources/jre/<system>/bin/java
    std::filesystem::create_directories(launcher / suffix);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(find_java_runtime_in(launcher), joined(launcher, suffix));
    ::testing::internal::GetCapturedStderr();
}

TEST_F(JavaRuntimeTest, WithoutShippedRuntimeAnswersTheBareNameAndSaysSoOnce) {
    auto launcher = make_launcher_folder("tree");
    const std::string java = platform::executable_name("java");
    const std::string other_system = platform::system_name() == "linux" ? "windows" : "linux";
    // A runtime folder of another platform, or one beside the program file, is not used.
    write_text(launcher / "jre" / other_system / "bin" / java, "");
    write_text(launcher / java, "");
    ::testing::internal::CaptureStderr();
    std::string found = find_java_runtime_in(launcher);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "No bundled JRE found, will use system Java\n");
    EXPECT_EQ(found, java);
}

}  // namespace
}  // namespace morvane::testing
