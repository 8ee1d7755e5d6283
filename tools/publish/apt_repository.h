#pragma once

#include <filesystem>
#include <string>

#include "platform/result.h"
#include "publish.h"

namespace morvane::publish {

// The apt repository lies in this folder of the website tree; the package's source
// file names "{origin}/apt".
inline constexpr const char* kAptFolder = "apt";
// Its one suite and component, for the one architecture the launcher is built for.
inline constexpr const char* kAptSuite = "stable";
inline constexpr const char* kAptComponent = "main";
inline constexpr const char* kAptArchitecture = "amd64";

struct DebianRelease {
    std::filesystem::path deb;
    std::string base;                   // the website origin the tree is served from
    std::filesystem::path signing_key;  // as `apt-keygen` wrote it
    bool mandatory = false;
    std::string changelog;
};

// Adds the package to the signed apt repository beside the website's documents (the
// pool, dists/stable/main/binary-amd64/Packages and Packages.gz, indexed by
// dpkg-scanpackages, and dists/stable/Release over them, signed with gpg as InRelease and
// Release.gpg) and
// writes the "linux" entry of the launcher document: the package's address, digest and
// size. Packages published before stay in the pool and the index; apt installs the
// highest version.
Result<Written> publish_debian_package(const std::filesystem::path& out, const DebianRelease& release);

}  // namespace morvane::publish
