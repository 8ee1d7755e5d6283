#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/process.h"
#include "platform/signature_check.h"
#include "platform/system_error.h"

// Windows answers this question with Get-AuthenticodeSignature; here osslsigncode
// does the verifying and its report is read as the same statuses.
namespace morvane::platform {
namespace {

constexpr const char* kVerifier = "osslsigncode";

// Reads both pipes to their end together, so neither can fill up and stall the verifier.
std::string read_both(UniqueFd out, UniqueFd err) {
    std::string text;
    pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
    int open_streams = 2;
    while (open_streams > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (pollfd& stream : fds) {
            if (stream.fd < 0 || (stream.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buffer[16384];
            ssize_t got = ::read(stream.fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                stream.fd = -1;
                --open_streams;
                continue;
            }
            text.append(buffer, static_cast<size_t>(got));
        }
    }
    return text;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

std::string_view strip(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool has_line(std::string_view text, std::string_view wanted) {
    for (auto line : lines_of(text))
        if (strip(line) == wanted) return true;
    return false;
}

bool has_line_starting(std::string_view text, std::string_view prefix) {
    for (auto line : lines_of(text))
        if (starts_with(strip(line), prefix)) return true;
    return false;
}

bool has_digest_mismatch(std::string_view text) {
    for (auto line : lines_of(text)) {
        line = strip(line);
        if (starts_with(line, "Calculated ") && line.find("MISMATCH") != std::string_view::npos) return true;
    }
    return false;
}

// The subject of the certificate that made the primary signature. The verifier lists
// it first under "Signer's certificate:"; the chain it prints later also names the
// issuers, whose subjects must not be mistaken for the signer's.
std::optional<std::string> signer_subject(std::string_view text) {
    bool in_signer_block = false;
    for (auto line : lines_of(text)) {
        line = strip(line);
        if (line == "Signer's certificate:")
            in_signer_block = true;
        else if (in_signer_block && starts_with(line, "Subject:"))
            return std::string(strip(line.substr(8)));
    }
    return std::nullopt;
}

SignatureStatus invalid_status(std::string_view text) {
    if (has_line(text, "Unable to extract existing signature") || has_line(text, "No signature found"))
        return SignatureStatus::NotSigned;
    if (has_digest_mismatch(text)) return SignatureStatus::HashMismatch;
    // Debian 12's own verifier names the file ("Unrecognized file type: FILE"); its
    // backported one says it in other words.
    if (has_line(text, "Initialization error or unsupported input file type.") ||
        has_line_starting(text, "Unrecognized file type: "))
        return SignatureStatus::NotSupportedFileFormat;
    return SignatureStatus::UnknownError;
}

// The verifier always comes to a verdict: whatever it cannot verify is not validly signed.
SignatureVerdict verdict_for(const ExitStatus& exit, std::string_view text) {
    const bool verified = exit.code == 0 && has_line(text, "Signature verification: ok");
    const auto subject = verified ? signer_subject(text) : std::nullopt;
    if (!subject) return {invalid_status(text), ""};
    return {SignatureStatus::Valid, *subject};
}

}  // namespace

Result<SignatureOutcome> check_authenticode_signature(const std::filesystem::path& file,
                                                      const std::string& trust_store) {
    auto verifier = find_program(kVerifier);
    if (!verifier) return make_error(system_error_text(ENOENT));
    ProcessSpawnOptions options;
    options.program = *verifier;
    options.arguments = {"verify"};
    if (!trust_store.empty()) options.arguments.insert(options.arguments.end(), {"-CAfile", trust_store});
    options.arguments.insert(options.arguments.end(), {"-in", file.string()});
    options.stdin_mode = StreamMode::Null;
    options.stdout_mode = StreamMode::Pipe;
    options.stderr_mode = StreamMode::Pipe;
    auto process = spawn_process(options);
    if (!process.ok()) return std::move(process).take_error();
    const std::string text = read_both(process->take_stdout(), process->take_stderr());
    return SignatureOutcome(verdict_for(process->wait(), text));
}

}  // namespace morvane::platform
