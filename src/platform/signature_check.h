#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace morvane::platform {

// The outcome of a code-signature check, told the way the launcher's signature
// script tells it:
// - not validly signed (no signature, altered content, a chain the trust store does
//   not accept): exit code 2, output "BAD-STATUS:" and the status name
//   (NotSigned, HashMismatch, NotSupportedFileFormat, UnknownError);
// - valid: output "SIGNER:" and the signing certificate's subject, exit code 3 when
//   that subject does not contain the expected signer name (ignoring case), else 0.
struct SignatureReport {
    std::uint32_t exit_code = 0;
    std::string output;
};

// Verifies the Authenticode signature of the file. An empty trust store means the
// system's certificate store; otherwise it names a PEM file that replaces it.
// Fails only when the verifier cannot be run, with the system's error text.
Result<SignatureReport> check_authenticode_signature(const std::filesystem::path& file,
                                                     const std::string& trust_store,
                                                     std::string_view expected_signer);

}  // namespace morvane::platform
