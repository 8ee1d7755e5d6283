#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "updates/publisher_key.h"

namespace morvane::publish {

// Writes a new Ed25519 key pair into the folder: publisher.key (the private key, PEM,
// readable by its owner alone) and publisher.pub (the public key, PEM, the file the
// launcher's build takes). An existing publisher.key is never replaced.
Status generate_key_pair(const std::filesystem::path& folder);

// Reads the private key file keygen wrote.
Result<PublisherSigningKey> load_signing_key(const std::filesystem::path& file);

// What every envelope of one publication states besides its document.
struct SigningTerms {
    std::uint64_t serial = 0;
    std::chrono::sys_seconds expires;
};

// The terms of a new publication of the tree: a serial above every one already signed
// in it and never below the current time in seconds, so that it also grows when a tree
// is built afresh; and an expiry `days` from now.
SigningTerms next_terms(const std::filesystem::path& tree, unsigned days);

// The documents of a tree that get envelopes: every file but the envelopes themselves
// and the hidden files a publication stages.
std::vector<std::filesystem::path> documents_in(const std::filesystem::path& tree);

// Writes "{document}.sig" beside each document, a statement of its tree path, length,
// digest and the terms, signed with the key.
Status sign_documents(const std::filesystem::path& tree, const std::vector<std::filesystem::path>& documents,
                      const PublisherSigningKey& key, const SigningTerms& terms);

}  // namespace morvane::publish
