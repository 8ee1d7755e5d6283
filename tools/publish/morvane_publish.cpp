// Builds or updates a website tree with the documents the launcher reads:
//
//   morvane-publish --out DIR client --jar FILE --version V [--url URL] [--changelog TEXT]
//   morvane-publish --out DIR cache --dir FOLDER --version V
//   morvane-publish --out DIR launcher --installer FILE --version V --base ORIGIN [--mandatory]
//                                      [--changelog TEXT]
//   morvane-publish --out DIR news --from FILE
//   morvane-publish --out DIR config --base ORIGIN [--manifest-url U] [--download-pattern P]
//                                    [--cache-version-url U] [--cache-download-url U]
//   morvane-publish --out DIR apt --deb FILE --base ORIGIN --apt-key FILE [--mandatory]
//                                 [--changelog TEXT]
//   morvane-publish --out DIR resign --sign-key FILE [--expires-days N]
//   morvane-publish keygen --out DIR
//   morvane-publish apt-keygen --out DIR
//
// Every command but keygen takes --sign-key FILE and --expires-days N (30 when not
// given): each document written then gets its signature document beside it.
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apt_repository.h"
#include "apt_signing_key.h"
#include "publish.h"
#include "signing.h"

namespace {

using Options = std::map<std::string, std::string>;

int usage() {
    std::fputs(
        "usage: morvane-publish --out DIR COMMAND ... [--sign-key FILE [--expires-days N]]\n"
        "  client   --jar FILE --version V [--url URL] [--changelog TEXT]\n"
        "  cache    --dir FOLDER --version V\n"
        "  launcher --installer FILE --version V --base ORIGIN [--mandatory] [--changelog TEXT]\n"
        "  news     --from FILE\n"
        "  config   --base ORIGIN [--manifest-url U] [--download-pattern P] [--cache-version-url U]\n"
        "           [--cache-download-url U]\n"
        "  apt      --deb FILE --base ORIGIN --apt-key FILE [--mandatory] [--changelog TEXT]\n"
        "  resign   --sign-key FILE [--expires-days N]\n"
        "       morvane-publish keygen --out DIR\n"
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
    if (command == "resign") {
        if (!rest.empty()) return Written{};
        usage_error = false;
        return documents_in(out);
    }
    if (command == "client") {
        auto o = parse_options(rest, {"--jar", "--version", "--url", "--changelog"}, {});
        if (!o || !has_all(*o, {"--jar", "--version"})) return Written{};
        usage_error = false;
        return publish_client(out, {o->at("--jar"), o->at("--version"), optional_value(*o, "--url"),
                                    optional_value(*o, "--changelog")});
    }
    if (command == "cache") {
        auto o = parse_options(rest, {"--dir", "--version"}, {});
        if (!o || !has_all(*o, {"--dir", "--version"})) return Written{};
        usage_error = false;
        return publish_cache(out, {o->at("--dir"), o->at("--version")});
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

struct Signing {
    std::optional<std::string> key_file;
    unsigned expires_days = 30;
};

// Takes --sign-key and --expires-days out of the command's words; nothing when they
// are malformed or given without a key.
std::optional<Signing> take_signing_options(std::vector<std::string>& words) {
    Signing signing;
    bool days_given = false;
    std::vector<std::string> rest;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] != "--sign-key" && words[i] != "--expires-days") {
            rest.push_back(words[i]);
            continue;
        }
        if (i + 1 >= words.size()) return std::nullopt;
        const std::string& value = words[++i];
        if (words[i - 1] == "--sign-key") {
            signing.key_file = value;
            continue;
        }
        // At most a century, so the expiry stays a plain calendar date.
        if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        signing.expires_days = static_cast<unsigned>(std::stoul(value));
        if (signing.expires_days == 0 || signing.expires_days > 36500) return std::nullopt;
        days_given = true;
    }
    if (days_given && !signing.key_file) return std::nullopt;
    words = std::move(rest);
    return signing;
}

int fail(const std::string& text, const char* consequence) {
    std::fprintf(stderr, "morvane-publish: %s; %s\n", text.c_str(), consequence);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace morvane::publish;
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 3 && words[0] == "keygen" && words[1] == "--out") {
        auto made = generate_key_pair(words[2]);
        return made.ok() ? 0 : fail(made.error(), "nothing was written");
    }
    if (words.size() == 3 && words[0] == "apt-keygen" && words[1] == "--out") {
        auto made = generate_apt_key(words[2]);
        return made.ok() ? 0 : fail(made.error(), "nothing was written");
    }
    if (words.size() < 3 || words[0] != "--out") return usage();
    std::vector<std::string> rest(words.begin() + 3, words.end());
    auto signing = take_signing_options(rest);
    if (!signing || (words[2] == "resign" && !signing->key_file)) return usage();
    // The key is read before anything is published, so a bad key leaves the tree alone.
    std::optional<morvane::PublisherSigningKey> key;
    if (signing->key_file) {
        auto loaded = load_signing_key(*signing->key_file);
        if (!loaded.ok()) return fail(loaded.error(), "nothing was written");
        key.emplace(std::move(loaded).value());
    }
    bool usage_error = false;
    auto written = run(words[1], words[2], rest, usage_error);
    if (usage_error) return usage();
    if (!written.ok()) return fail(written.error(), "nothing was written");
    if (!key) return 0;
    auto vouched = sign_documents(words[1], *written, *key, next_terms(words[1], signing->expires_days));
    return vouched.ok() ? 0 : fail(vouched.error(), "the documents are out without all their signatures");
}
