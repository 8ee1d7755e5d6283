#pragma once

#include <filesystem>

#include "platform/result.h"

namespace morvane::publish {

// The files `apt-keygen` writes into its folder.
inline constexpr const char* kAptSigningKeyFile = "apt-signing-key.asc";          // private, owner only
inline constexpr const char* kAptArchiveKeyringFile = "apt-archive-keyring.pgp";  // public, for the package

// Makes the OpenPGP key that signs the apt repository, with gpg: the private key
// (ASCII-armoured, readable by its owner alone) and the public key as the binary
// keyring apt's Signed-By names. Neither file is ever replaced: an existing one
// leaves the folder as it was.
Status generate_apt_key(const std::filesystem::path& folder);

// Whether gpg can read the file as a private key, so that a publication that could not
// be signed is refused before anything is written.
Status check_signing_key(const std::filesystem::path& signing_key);

// Signs the repository's Release file as apt reads it: InRelease (clear-signed) and
// Release.gpg (detached), beside it.
Status sign_release(const std::filesystem::path& release, const std::filesystem::path& signing_key);

}  // namespace morvane::publish
