// The launcher's trust code as a client of the update framework's conformance suite:
//
//   morvane-tuf-client --metadata-dir DIR init ROOT
//   morvane-tuf-client --metadata-dir DIR --metadata-url URL refresh
//   morvane-tuf-client --metadata-dir DIR --metadata-url URL --target-name PATH...
//                      --target-base-url URL --target-dir DIR download
//
// The metadata folder holds what the client trusts under plain names ("root.json",
// the newest root, is where each refresh starts). Exit code 0 on success, 1 otherwise,
// with the reason on the error stream.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "client_arguments.h"
#include "core/settings.h"
#include "platform/file_io.h"
#include "platform/program_arguments.h"
#include "target_download.h"
#include "trust/tuf_refresh.h"

namespace morvane::tuf_client {
namespace {

// A stalled repository fails the command rather than the suite's patience.
constexpr std::uint64_t kTimeoutSeconds = 15;

std::filesystem::path path_of(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string as_folder_address(std::string address) {
    if (!address.ends_with('/')) address.push_back('/');
    return address;
}

Status init(const ClientArguments& arguments) {
    auto root = MORVANE_TRY(platform::read_file(path_of(arguments.trusted_root_file)));
    const std::filesystem::path folder = path_of(arguments.metadata_dir);
    MORVANE_TRY_STATUS(platform::create_private_folder(folder));
    return platform::write_file_atomically(folder / "root.json", root);
}

Result<TufRepository> refresh(const ClientArguments& arguments, const Settings& settings) {
    const std::filesystem::path folder = path_of(arguments.metadata_dir);
    auto root = platform::read_file(folder / "root.json");
    if (!root.ok()) return make_error("no trusted root: " + root.error());
    auto client = MORVANE_TRY(new_http_client(kTimeoutSeconds, settings));
    const TufRepositorySource source{std::move(root).value(), as_folder_address(arguments.metadata_url)};
    return TufRepository::refresh(std::move(client), source,
                                  TrustedMetadataStore(folder, RootKeeping::Newest));
}

// In the order given, on one refresh, stopping at the first that fails.
Status download(const ClientArguments& arguments, const Settings& settings) {
    auto repository = MORVANE_TRY(refresh(arguments, settings));
    auto client = MORVANE_TRY(new_http_client(kTimeoutSeconds, settings));
    const TargetStore store{as_folder_address(arguments.target_base_url), path_of(arguments.target_dir)};
    for (const std::string& name : arguments.target_names)
        MORVANE_TRY_STATUS(download_target(repository, client, store, name));
    return {};
}

Status run(const ClientArguments& arguments) {
    const Settings settings = builtin_settings();
    if (arguments.command == "init") return init(arguments);
    if (arguments.command == "refresh") {
        MORVANE_TRY_STATUS(refresh(arguments, settings));
        return {};
    }
    return download(arguments, settings);
}

}  // namespace
}  // namespace morvane::tuf_client

int main(int argc, char** argv) {
    using namespace morvane;
    auto arguments = tuf_client::read_client_arguments(platform::program_arguments(argc, argv));
    if (!arguments.ok()) {
        std::fprintf(stderr, "morvane-tuf-client: %s\n", arguments.error().c_str());
        return 1;
    }
    auto done = tuf_client::run(*arguments);
    if (!done.ok()) {
        std::fprintf(stderr, "morvane-tuf-client: %s: %s\n", arguments->command.c_str(),
                     done.error().c_str());
        return 1;
    }
    return 0;
}
