#include "apt_repository.h"

#include <algorithm>
#include <ctime>
#include <sstream>
#include <vector>

#include "apt_signing_key.h"
#include "core/text.h"
#include "crypto/sha256.h"
#include "download/payload.h"
#include "launcher_document.h"
#include "tool_run.h"
#include "tree_output.h"

namespace morvane::publish {
namespace {

namespace fs = std::filesystem;

struct PackageFields {
    std::string name;
    std::string version;
    std::string architecture;
};

// The name and version become parts of the pool's paths and of a download address,
// so they must hold only what Debian allows in them and needs no escaping there.
bool apt_allows(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '+' || c == '~';
}

Status check_field(const std::string& what, const std::string& value) {
    if (value.empty()) return make_error("the package has no " + what);
    if (!std::all_of(value.begin(), value.end(), apt_allows))
        return make_error("the package's " + what + " holds a character apt does not allow: " + value);
    return {};
}

Result<PackageFields> read_package_fields(const fs::path& deb) {
    const std::string text = MORVANE_TRY(
        run_tool({"dpkg-deb",
                  {"--showformat=${Package}\\n${Version}\\n${Architecture}\\n", "--show", deb.string()},
                  std::nullopt}));
    std::istringstream lines(text);
    PackageFields fields;
    if (!std::getline(lines, fields.name) || !std::getline(lines, fields.version) ||
        !std::getline(lines, fields.architecture))
        return make_error(deb.string() + " is not a Debian package");
    // The pool's file name leaves out an epoch, as Debian's archives do.
    if (auto colon = fields.version.find(':'); colon != std::string::npos) fields.version.erase(0, colon + 1);
    MORVANE_TRY_STATUS(check_field("name", fields.name));
    MORVANE_TRY_STATUS(check_field("version", fields.version));
    if (fields.architecture != kAptArchitecture && fields.architecture != "all")
        return make_error("the package is built for " + fields.architecture + "; the repository serves " +
                          kAptArchitecture);
    return fields;
}

fs::path pool_path(const PackageFields& fields) {
    return fs::path("pool") / kAptComponent / fields.name.substr(0, 1) / fields.name /
           (fields.name + "_" + fields.version + "_" + fields.architecture + ".deb");
}

// "Wed, 16 Dec 2026 02:15:00 UTC", the form apt reads in a Release file.
std::string release_date() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S UTC", &utc);
    return text;
}

// The suite's Release: what the repository is and the SHA-256 and size of each index
// in it, so that the signature over this one file vouches for every index, and each
// index for the packages it lists.
Result<std::string> release_text(const fs::path& suite, const std::vector<fs::path>& indexes) {
    std::string text = std::string("Origin: Morvane\nLabel: Morvane Launcher\nSuite: ") + kAptSuite +
                       "\nCodename: " + kAptSuite + "\nDate: " + release_date() +
                       "\nArchitectures: " + kAptArchitecture + "\nComponents: " + kAptComponent +
                       "\nDescription: The Morvane launcher\nSHA256:\n";
    for (const fs::path& index : indexes) {
        const std::string bytes = MORVANE_TRY(read_input(suite / index));
        text += " " + sha256_hex(bytes) + " " + std::to_string(bytes.size()) + " " + index.generic_string() +
                "\n";
    }
    return text;
}

// Indexes every package of the pool with dpkg-scanpackages and writes the suite's
// Release over the indexes.
Status write_indexes(const fs::path& repository) {
    const fs::path suite = repository / "dists" / kAptSuite;
    const fs::path binary = fs::path(kAptComponent) / (std::string("binary-") + kAptArchitecture);
    // Every version stays listed; apt installs the highest.
    const std::string packages =
        MORVANE_TRY(run_tool({"dpkg-scanpackages", {"--multiversion", "pool"}, repository}));
    MORVANE_TRY_STATUS(write_output(suite / binary / "Packages", packages));
    const std::string compressed =
        MORVANE_TRY(run_tool({"gzip", {"-9nc", (binary / "Packages").string()}, suite}));
    MORVANE_TRY_STATUS(write_output(suite / binary / "Packages.gz", compressed));
    const std::string release =
        MORVANE_TRY(release_text(suite, {binary / "Packages", binary / "Packages.gz"}));
    return write_output(suite / "Release", release);
}

}  // namespace

Result<Written> publish_debian_package(const fs::path& out, const DebianRelease& release) {
    MORVANE_TRY_STATUS(check_signing_key(release.signing_key));
    const auto fields = MORVANE_TRY(read_package_fields(release.deb));
    const std::string package = MORVANE_TRY(read_input(release.deb));
    const fs::path in_pool = pool_path(fields);
    const std::string url = release.base + "/" + kAptFolder + "/" + in_pool.generic_string();
    if (!is_launcher_installer_url(url, {host_of(release.base)}))
        return make_error("the package's address would be refused by the launcher: " + url);

    const fs::path repository = out / kAptFolder;
    MORVANE_TRY_STATUS(write_output(repository / in_pool, package));
    MORVANE_TRY_STATUS(write_indexes(repository));
    MORVANE_TRY_STATUS(sign_release(repository / "dists" / kAptSuite / "Release", release.signing_key));

    const std::string meta =
        launcher_document_with(out, {"linux", url, fields.version, package.size(), sha256_hex(package),
                                     release.mandatory, release.changelog});
    MORVANE_TRY_STATUS(write_output(launcher_document_path(out), meta));
    return Written{launcher_document_path(out)};
}

}  // namespace morvane::publish
