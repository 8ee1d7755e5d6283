// Builds or updates a website tree with the documents the launcher reads:
//
//   morvane-publish --out DIR client --jar FILE --version V [--url URL] [--changelog TEXT]
//   morvane-publish --out DIR cache (--dir FOLDER | --zip FILE) --version V
//   morvane-publish --out DIR launcher --installer FILE --version V --base ORIGIN [--mandatory]
//                                      [--changelog TEXT]
//   morvane-publish --out DIR news --from FILE
//   morvane-publish --out DIR config --base ORIGIN [--manifest-url U] [--download-pattern P]
//                                    [--cache-version-url U] [--cache-download-url U]
//   morvane-publish --out DIR apt --deb FILE --base ORIGIN --apt-key FILE [--mandatory]
//                                 [--changelog TEXT]
//   morvane-publish --out DIR init --keys DIR --root-keys DIR [--root-count N] [--threshold K]
//   morvane-publish --out DIR timestamp --keys DIR
//   morvane-publish --out DIR rotate --keys DIR --root-keys DIR [--role ROLE]...
//                                    [--new-root-keys DIR [--root-count N] [--threshold K]]
//   morvane-publish apt-keygen --out DIR
//
// The publishing commands take --keys DIR, the folder of the repository's online keys:
// each document written then becomes a target and new targets, snapshot and timestamp
// versions are signed. --expires-days N sets how long what a command signs holds: the
// targets and snapshot of a publication (365 days when not given), the timestamp (1),
// the root of init and rotate (365).
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apt_repository.h"
#include "apt_signing_key.h"
#include "publish.h"
#include "repository.h"

namespace {

using Options = std::map<std::string, std::string>;

int usage() {
    std::fputs(
        "usage: morvane-publish --out DIR COMMAND ... [--keys DIR] [--expires-days N]\n"
        "  client   --jar FILE --version V [--url URL] [--changelog TEXT]\n"
        "  cache    (--dir FOLDER | --zip FILE) --version V\n"
        "  launcher --installer FILE --version V --base ORIGIN [--mandatory] [--changelog TEXT]\n"
        "  news     --from FILE\n"
        "  config   --base ORIGIN [--manifest-url U] [--download-pattern P] [--cache-version-url U]\n"
        "           [--cache-download-url U]\n"
        "  apt      --deb FILE --base ORIGIN --apt-key FILE [--mandatory] [--changelog TEXT]\n"
        "  init      --keys DIR --root-keys DIR [--root-count N] [--threshold K]\n"
        "  timestamp --keys DIR\n"
        "  rotate    --keys DIR --root-keys DIR [--role timestamp|snapshot|targets]...\n"
        "            [--new-root-keys DIR [--root-count N] [--threshold K]]\n"
        "       morvane-publish apt-keygen --out DIR\n",
        stderr);
    return 2;
}

// Reads "--name value" pairs; flags named in `switches` take no value.
std::optional<Options> parse_options(const std::vector<std::string>& words,
                                     const std::set<std::string>& allowed,
                                     const std::set<std::string>& switches) {
    Options options;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!allowed.contains(word) && !switches.contains(word)) return std::nullopt;
        if (switches.contains(word)) {
            options[word] = "";
        } else {
            if (i + 1 >= words.size()) return std::nullopt;
            options[word] = words[++i];
        }
    }
    return options;
}

std::optional<std::string> optional_value(const Options& options, const std::string& name) {
    auto found = options.find(name);
    if (found == options.end()) return std::nullopt;
    return found->second;
}

bool has_all(const Options& options, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (!options.contains(name)) return false;
    return true;
}

using morvane::publish::Written;

morvane::Result<Written> run(const std::string& out, const std::string& command,
                             const std::vector<std::string>& rest, bool& usage_error) {
    using namespace morvane::publish;
    usage_error = true;
    if (command == "client") {
        auto o = parse_options(rest, {"--jar", "--version", "--url", "--changelog"}, {});
        if (!o || !has_all(*o, {"--jar", "--version"})) return Written{};
        usage_error = false;
        return publish_client(out, {o->at("--jar"), o->at("--version"), optional_value(*o, "--url"),
                                    optional_value(*o, "--changelog")});
    }
    if (command == "cache") {
        auto o = parse_options(rest, {"--dir", "--zip", "--version"}, {});
        if (!o || !o->contains("--version") || o->contains("--dir") == o->contains("--zip")) return Written{};
        usage_error = false;
        if (auto zip = optional_value(*o, "--zip")) return publish_cache(out, {{}, o->at("--version"), *zip});
        return publish_cache(out, {o->at("--dir"), o->at("--version"), std::nullopt});
    }
    if (command == "launcher") {
        auto o = parse_options(rest, {"--installer", "--version", "--base", "--changelog"}, {"--mandatory"});
        if (!o || !has_all(*o, {"--installer", "--version", "--base"})) return Written{};
        usage_error = false;
        return publish_launcher(
            out, {o->at("--installer"), o->at("--version"), o->at("--base"), o->contains("--mandatory"),
                  optional_value(*o, "--changelog").value_or("")});
    }
    if (command == "apt") {
        auto o = parse_options(rest, {"--deb", "--base", "--apt-key", "--changelog"}, {"--mandatory"});
        if (!o || !has_all(*o, {"--deb", "--base", "--apt-key"})) return Written{};
        usage_error = false;
        return publish_debian_package(
            out, {o->at("--deb"), o->at("--base"), o->at("--apt-key"), o->contains("--mandatory"),
                  optional_value(*o, "--changelog").value_or("")});
    }
    if (command == "news") {
        auto o = parse_options(rest, {"--from"}, {});
        if (!o || !has_all(*o, {"--from"})) return Written{};
        usage_error = false;
        return publish_news(out, o->at("--from"));
    }
    if (command == "config") {
        auto o = parse_options(
            rest,
            {"--base", "--manifest-url", "--download-pattern", "--cache-version-url", "--cache-download-url"},
            {});
        if (!o || !has_all(*o, {"--base"})) return Written{};
        usage_error = false;
        return publish_config(
            out,
            {o->at("--base"), optional_value(*o, "--manifest-url"), optional_value(*o, "--download-pattern"),
             optional_value(*o, "--cache-version-url"), optional_value(*o, "--cache-download-url")});
    }
    return Written{};
}

// The options every command may take: the online keys and how long what it signs holds.
struct Signing {
    std::optional<std::string> keys;
    std::optional<unsigned> expires_days;
};

// A count from the command line: 1 to `most`.
std::optional<unsigned> read_count(const std::string& value, unsigned most) {
    if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const auto count = static_cast<unsigned>(std::stoul(value));
    if (count == 0 || count > most) return std::nullopt;
    return count;
}

// Takes --keys and --expires-days out of the command's words; nothing when they are
// malformed.
std::optional<Signing> take_signing_options(std::vector<std::string>& words) {
    Signing signing;
    std::vector<std::string> rest;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] != "--keys" && words[i] != "--expires-days") {
            rest.push_back(words[i]);
            continue;
        }
        if (i + 1 >= words.size()) return std::nullopt;
        const std::string& value = words[++i];
        if (words[i - 1] == "--keys") {
            signing.keys = value;
            continue;
        }
        // At most a century, so the expiry stays a plain calendar date.
        signing.expires_days = read_count(value, 36500);
        if (!signing.expires_days) return std::nullopt;
    }
    words = std::move(rest);
    return signing;
}

// The commands that keep the repository itself rather than publish a document.
std::optional<morvane::Status> run_repository_command(const std::string& out, const std::string& command,
                                                      const std::vector<std::string>& rest,
                                                      const Signing& signing, bool& usage_error) {
    using namespace morvane::publish;
    usage_error = true;
    Expiry expiry;
    if (command == "timestamp") {
        if (!rest.empty() || !signing.keys) return morvane::Status{};
        usage_error = false;
        expiry.timestamp_days = signing.expires_days.value_or(expiry.timestamp_days);
        return renew_timestamp(out, *signing.keys, expiry);
    }
    if (command != "init" && command != "rotate") return std::nullopt;
    std::vector<morvane::TufRole> roles;
    std::vector<std::string> words;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != "--role" || i + 1 >= rest.size()) {
            words.push_back(rest[i]);
            continue;
        }
        const std::string& role = rest[++i];
        if (role == "timestamp")
            roles.push_back(morvane::TufRole::Timestamp);
        else if (role == "snapshot")
            roles.push_back(morvane::TufRole::Snapshot);
        else if (role == "targets")
            roles.push_back(morvane::TufRole::Targets);
        else
            return morvane::Status{};
    }
    auto o = parse_options(words, {"--root-keys", "--new-root-keys", "--root-count", "--threshold"}, {});
    if (!o || !signing.keys || !o->contains("--root-keys")) return morvane::Status{};
    const auto count = read_count(optional_value(*o, "--root-count").value_or("1"), 100);
    const auto threshold = read_count(optional_value(*o, "--threshold").value_or("1"), 100);
    if (!count || !threshold) return morvane::Status{};
    expiry.root_days = signing.expires_days.value_or(expiry.root_days);
    const RepositoryKeys keys{*signing.keys, o->at("--root-keys")};
    if (command == "init") {
        if (!roles.empty() || o->contains("--new-root-keys")) return morvane::Status{};
        usage_error = false;
        return init_repository({out, keys, *count, *threshold, expiry});
    }
    usage_error = false;
    std::optional<std::filesystem::path> new_root;
    if (auto folder = optional_value(*o, "--new-root-keys")) new_root = *folder;
    auto rotated = rotate_keys({out, keys, roles, new_root, *count, *threshold, expiry});
    // A launcher built with an older root trusts the retired keys until it has read the
    // chain of roots; one installed afresh, or whose folder was cleared, reads only what
    // the website serves it. Builds from now on take the new one.
    if (rotated.ok())
        std::printf("morvane-publish: a new root is in %s; build launchers with it from now on\n",
                    (std::filesystem::path(out) / "tuf" / kNewestRootName).string().c_str());
    return rotated;
}

int fail(const std::string& text, const char* consequence) {
    std::fprintf(stderr, "morvane-publish: %s; %s\n", text.c_str(), consequence);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace morvane::publish;
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 3 && words[0] == "apt-keygen" && words[1] == "--out") {
        auto made = generate_apt_key(words[2]);
        return made.ok() ? 0 : fail(made.error(), "nothing was written");
    }
    if (words.size() < 3 || words[0] != "--out") return usage();
    std::vector<std::string> rest(words.begin() + 3, words.end());
    auto signing = take_signing_options(rest);
    if (!signing) return usage();
    bool usage_error = false;
    if (auto kept = run_repository_command(words[1], words[2], rest, *signing, usage_error)) {
        if (usage_error) return usage();
        return kept->ok() ? 0 : fail(kept->error(), "see what was written in the tree's tuf folder");
    }
    auto written = run(words[1], words[2], rest, usage_error);
    if (usage_error) return usage();
    if (!written.ok()) return fail(written.error(), "nothing was written");
    if (!signing->keys) return 0;
    Expiry expiry;
    expiry.targets_days = signing->expires_days.value_or(expiry.targets_days);
    auto listed = publish_targets(words[1], *signing->keys, *written, expiry);
    return listed.ok() ? 0 : fail(listed.error(), "the documents are out, but not yet signed as targets");
}
