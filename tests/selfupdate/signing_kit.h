#pragma once

#include <filesystem>
#include <string>

namespace morvane::testing {

// Code-signing material made once per test run with the real tools: a throw-away
// certificate authority whose own name contains "Morvane", a code-signing certificate
// it issued to the launcher's publisher and one it issued to someone else, and a
// second authority the trust store does not hold. Installers signed with them are
// ready as files.
struct SigningKit {
    std::filesystem::path folder;
    std::filesystem::path trust_store;  // the first authority only

    std::filesystem::path unsigned_exe;
    std::filesystem::path publisher_exe;  // signed by the publisher
    std::filesystem::path other_exe;      // signed by the other company
    std::filesystem::path tampered_exe;   // publisher_exe changed after signing
    std::filesystem::path stranger_exe;   // chain ends at the untrusted authority
    std::filesystem::path publisher_msi;  // a Windows Installer package signed by the publisher
};

// Builds the kit on first use; it is removed when the test program ends.
const SigningKit& signing_kit();

// A small but well-formed Windows executable and Windows Installer package.
std::string minimal_pe();
std::string minimal_msi();

std::string read_bytes(const std::filesystem::path& path);

// The full path of a program on PATH; fails the test when it is missing.
std::string program_path(const std::string& name);

}  // namespace morvane::testing
