#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/process.h"
#include "platform/signature_check.h"
#include "platform/system_error.h"

// Windows answers this question with Get-AuthenticodeSignature; here osslsigncode
// does the verifying and its report is turned into the same three outcomes.
namespace morvane::platform {
namespace {

constexpr const char* kVerifier = "osslsigncode";
constexpr std::uint32_t kBadStatusExit = 2;
constexpr std::uint32_t kOtherSignerExit = 3;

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

const char* bad_status_name(std::string_view text) {
    if (has_line(text, "Unable to extract existing signature") || has_line(text, "No signature found"))
        return "NotSigned";
    if (has_digest_mismatch(text)) return "HashMismatch";
    if (has_line(text, "Initialization error or unsupported input file type."))
        return "NotSupportedFileFormat";
    return "UnknownError";
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    for (size_t start = 0; start + part.size() <= text.size(); ++start) {
        size_t index = 0;
        while (index < part.size() && lower(text[start + index]) == lower(part[index])) ++index;
        if (index == part.size()) return true;
    }
    return false;
}

SignatureReport report_for(const ExitStatus& exit, std::string_view text, std::string_view expected_signer) {
    const bool verified = exit.code == 0 && has_line(text, "Signature verification: ok");
    const auto subject = verified ? signer_subject(text) : std::nullopt;
    if (!subject) return {kBadStatusExit, std::string("BAD-STATUS:") + bad_status_name(text)};
    const std::uint32_t code = contains_ignoring_case(*subject, expected_signer) ? 0 : kOtherSignerExit;
    return {code, "SIGNER:" + *subject};
}

}  // namespace

Result<SignatureReport> check_authenticode_signature(const std::filesystem::path& file,
                                                     const std::string& trust_store,
                                                     std::string_view expected_signer) {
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
    return report_for(process->wait(), text, expected_signer);
}

}  // namespace morvane::platform
