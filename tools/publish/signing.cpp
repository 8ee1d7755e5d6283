#include "signing.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "platform/file_io.h"
#include "updates/publisher_envelope.h"
#include "updates/publisher_key.h"
#include "updates/sha256.h"

namespace morvane::publish {
namespace {

namespace fs = std::filesystem;

std::string tree_path(const fs::path& tree, const fs::path& document) {
    return "/" + document.lexically_relative(tree).generic_string();
}

bool is_envelope(const fs::path& file) {
    return file.extension() == kSignatureSuffix;
}

// The serial an envelope file states; nothing for one that does not read, which a
// publication then replaces.
std::optional<std::uint64_t> serial_in(const fs::path& envelope_file) {
    auto text = platform::read_file(envelope_file);
    if (!text.ok()) return std::nullopt;
    auto envelope = read_envelope(*text);
    if (!envelope.ok()) return std::nullopt;
    auto statement = read_statement(envelope->payload);
    if (!statement.ok()) return std::nullopt;
    return statement->serial;
}

}  // namespace

Status generate_key_pair(const fs::path& folder) {
    const fs::path private_file = folder / "publisher.key";
    if (fs::exists(private_file)) return make_error(private_file.string() + " exists; it is never replaced");
    auto key = MORVANE_TRY(PublisherSigningKey::generate());
    std::error_code error;
    fs::create_directories(folder, error);
    auto written =
        platform::write_file_atomically(private_file, key.private_pem(), platform::FileAccess::UserOnly);
    if (!written.ok()) return make_error("cannot write " + private_file.string() + ": " + written.error());
    const fs::path public_file = folder / "publisher.pub";
    written = platform::write_file_atomically(public_file, key.public_pem(), platform::FileAccess::Everyone);
    if (!written.ok()) return make_error("cannot write " + public_file.string() + ": " + written.error());
    return {};
}

Result<PublisherSigningKey> load_signing_key(const fs::path& file) {
    auto pem = platform::read_file(file);
    if (!pem.ok()) return make_error("cannot read " + file.string() + ": " + pem.error());
    auto key = PublisherSigningKey::parse(*pem);
    if (!key.ok()) return make_error(file.string() + ": " + key.error());
    return key;
}

SigningTerms next_terms(const fs::path& tree, unsigned days) {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    SigningTerms terms{static_cast<std::uint64_t>(now.time_since_epoch().count()), now + days * 24h};
    std::error_code error;
    for (fs::recursive_directory_iterator it(tree, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error) || !is_envelope(it->path())) continue;
        if (auto serial = serial_in(it->path()); serial && *serial >= terms.serial)
            terms.serial = *serial + 1;
    }
    return terms;
}

std::vector<fs::path> documents_in(const fs::path& tree) {
    std::vector<fs::path> documents;
    std::error_code error;
    for (fs::recursive_directory_iterator it(tree, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error) || is_envelope(it->path())) continue;
        if (it->path().filename().string().starts_with(".")) continue;
        documents.push_back(it->path());
    }
    std::sort(documents.begin(), documents.end());
    return documents;
}

Status sign_documents(const fs::path& tree, const std::vector<fs::path>& documents,
                      const PublisherSigningKey& key, const SigningTerms& terms) {
    for (const fs::path& document : documents) {
        auto bytes = platform::read_file(document);
        if (!bytes.ok()) return make_error("cannot read " + document.string() + ": " + bytes.error());
        DocumentStatement statement{tree_path(tree, document), bytes->size(), sha256_hex(*bytes),
                                    terms.serial, write_utc_time(terms.expires)};
        Envelope envelope{std::string(kStatementPayloadType), write_statement(statement), {}};
        auto signature =
            MORVANE_TRY(key.sign(pre_authentication_encoding(envelope.payload_type, envelope.payload)));
        envelope.signatures.push_back({key.key_id(), std::move(signature)});
        const fs::path envelope_file = document.string() + std::string(kSignatureSuffix);
        auto written = platform::write_file_atomically(envelope_file, write_envelope(envelope),
                                                       platform::FileAccess::Everyone);
        if (!written.ok())
            return make_error("cannot write " + envelope_file.string() + ": " + written.error());
    }
    return {};
}

}  // namespace morvane::publish
