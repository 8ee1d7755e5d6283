// Builds or updates a website tree with the documents the launcher reads:
//
//   morvane-publish --out DIR client --jar FILE --version V [--url URL] [--changelog TEXT]
//   morvane-publish --out DIR cache --dir FOLDER --version V
//   morvane-publish --out DIR launcher --installer FILE --version V --base ORIGIN [--mandatory] [--changelog
//   TEXT] morvane-publish --out DIR news --from FILE morvane-publish --out DIR config --base ORIGIN
//   [--manifest-url U] [--download-pattern P]
//                                    [--cache-version-url U] [--cache-download-url U]
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "publish.h"

namespace {

using Options = std::map<std::string, std::string>;

int usage() {
    std::fputs(
        "usage: morvane-publish --out DIR COMMAND ...\n"
        "  client   --jar FILE --version V [--url URL] [--changelog TEXT]\n"
        "  cache    --dir FOLDER --version V\n"
        "  launcher --installer FILE --version V --base ORIGIN [--mandatory] [--changelog TEXT]\n"
        "  news     --from FILE\n"
        "  config   --base ORIGIN [--manifest-url U] [--download-pattern P] [--cache-version-url U]\n"
        "           [--cache-download-url U]\n",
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

morvane::Status run(const std::string& out, const std::string& command, const std::vector<std::string>& rest,
                    bool& usage_error) {
    using namespace morvane::publish;
    usage_error = true;
    if (command == "client") {
        auto o = parse_options(rest, {"--jar", "--version", "--url", "--changelog"}, {});
        if (!o || !has_all(*o, {"--jar", "--version"})) return {};
        usage_error = false;
        return publish_client(out, {o->at("--jar"), o->at("--version"), optional_value(*o, "--url"),
                                    optional_value(*o, "--changelog")});
    }
    if (command == "cache") {
        auto o = parse_options(rest, {"--dir", "--version"}, {});
        if (!o || !has_all(*o, {"--dir", "--version"})) return {};
        usage_error = false;
        return publish_cache(out, {o->at("--dir"), o->at("--version")});
    }
    if (command == "launcher") {
        auto o = parse_options(rest, {"--installer", "--version", "--base", "--changelog"}, {"--mandatory"});
        if (!o || !has_all(*o, {"--installer", "--version", "--base"})) return {};
        usage_error = false;
        return publish_launcher(
            out, {o->at("--installer"), o->at("--version"), o->at("--base"), o->contains("--mandatory"),
                  optional_value(*o, "--changelog").value_or("")});
    }
    if (command == "news") {
        auto o = parse_options(rest, {"--from"}, {});
        if (!o || !has_all(*o, {"--from"})) return {};
        usage_error = false;
        return publish_news(out, o->at("--from"));
    }
    if (command == "config") {
        auto o = parse_options(
            rest,
            {"--base", "--manifest-url", "--download-pattern", "--cache-version-url", "--cache-download-url"},
            {});
        if (!o || !has_all(*o, {"--base"})) return {};
        usage_error = false;
        return publish_config(
            out,
            {o->at("--base"), optional_value(*o, "--manifest-url"), optional_value(*o, "--download-pattern"),
             optional_value(*o, "--cache-version-url"), optional_value(*o, "--cache-download-url")});
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() < 3 || words[0] != "--out") return usage();
    bool usage_error = false;
    auto result =
        run(words[1], words[2], std::vector<std::string>(words.begin() + 3, words.end()), usage_error);
    if (usage_error) return usage();
    if (!result.ok()) {
        std::fprintf(stderr, "morvane-publish: %s; nothing was written\n", result.error().c_str());
        return 1;
    }
    return 0;
}
