#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "platform/result.h"

namespace morvane::platform {

// What a check finds of a file's signature. Every status but Valid means the file is
// not validly signed.
enum class SignatureStatus {
    Valid,
    NotSigned,
    HashMismatch,            // the content changed after it was signed
    NotSupportedFileFormat,  // not a kind of file that carries such a signature
    UnknownError,            // anything else, such as a chain the trust store does not accept
};

struct SignatureVerdict {
    SignatureStatus status = SignatureStatus::UnknownError;
    std::string signer_subject;  // the signing certificate's subject, when Valid
};

// A verifier that ran but came to no verdict, because it failed on its own: its exit
// code and what it printed.
struct VerifierBreakdown {
    std::uint32_t exit_code = 0;
    std::string output;
};

using SignatureOutcome = std::variant<SignatureVerdict, VerifierBreakdown>;

// Verifies the Authenticode signature of the file. An empty trust store means the
// system's certificate store; otherwise it names a PEM file that replaces it.
// Fails only when the verifier cannot be run, with the system's error text.
Result<SignatureOutcome> check_authenticode_signature(const std::filesystem::path& file,
                                                      const std::string& trust_store);

}  // namespace morvane::platform
