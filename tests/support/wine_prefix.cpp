#include "support/wine_prefix.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/sandbox.h"

namespace morvane::testing {
namespace {

const std::string kWineRun = std::string(MORVANE_SOURCE_DIR) + "/cmake/wine-run";

std::string without_line_end(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

// A file of /proc, or nothing when the process is gone or not ours to read.
std::string read_process_file(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(without_line_end(line));
    return lines;
}

// "    Name    REG_SZ    value": reg's columns are four blanks apart.
std::pair<std::string, std::string> value_line(const std::string& line) {
    const std::string gap = "    ";
    const size_t name_end = line.find(gap, gap.size());
    if (name_end == std::string::npos) return {line.substr(gap.size()), ""};
    std::string name = line.substr(gap.size(), name_end - gap.size());
    const size_t type_end = line.find(gap, name_end + gap.size());
    std::string value = type_end == std::string::npos ? "" : line.substr(type_end + gap.size());
    return {name == "(Default)" ? "" : name, value};
}

// The command lines of the programs running in a prefix, less Wine's own server and
// services, read from the processes' environments (Wine names its prefix there).
std::vector<std::string> programs_running(const std::filesystem::path& prefix) {
    static const std::vector<std::string> services = {"wineserver",   "services.exe", "winedevice.exe",
                                                      "plugplay.exe", "svchost.exe",  "rpcss.exe",
                                                      "explorer.exe", "conhost.exe"};
    const std::string marker = "WINEPREFIX=" + prefix.string();
    std::vector<std::string> running;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string environment = read_process_file(entry.path() / "environ");
        if (("\0" + environment).find(std::string(1, '\0') + marker + '\0') == std::string::npos) continue;
        std::string command = read_process_file(entry.path() / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        const bool service = std::any_of(services.begin(), services.end(), [&](const std::string& name) {
            return command.find(name) != std::string::npos;
        });
        if (!service) running.push_back(command);
    }
    return running;
}

// Runs a program with the prefix named and every stream on the null device.
void run_detached(const std::filesystem::path& prefix, const std::vector<std::string>& words) {
    std::vector<std::string> arguments = {"-c", "exec \"$@\" </dev/null >/dev/null 2>&1", "sh",
                                          "/usr/bin/env", "WINEPREFIX=" + prefix.string()};
    arguments.insert(arguments.end(), words.begin(), words.end());
    auto run = run_program("/bin/sh", arguments);
    if (run.exit_code != 0)
        throw std::runtime_error(words.front() + " failed in the Wine prefix " + prefix.string());
}

}  // namespace

std::string windows_path(const std::filesystem::path& path) {
    std::string text = "Z:" + path.generic_string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

std::string certificate_store_entry(const std::filesystem::path& pem_file, const std::string& store) {
    const std::string der_file = pem_file.string() + ".der";
    auto converted = run_program("/usr/bin/openssl",
                                 {"x509", "-in", pem_file.string(), "-outform", "DER", "-out", der_file});
    if (converted.exit_code != 0) throw std::runtime_error("openssl x509 failed: " + converted.err);
    const std::string der = read_text(der_file);
    auto thumbprint = run_program("/usr/bin/openssl", {"sha1", "-r", der_file});
    std::string hash = thumbprint.out.substr(0, 40);
    for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    std::string blob;
    auto put32 = [&blob](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) blob.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put32(32);  // CERT_CERT_PROP_ID: the encoded certificate
    put32(1);
    put32(static_cast<std::uint32_t>(der.size()));
    blob += der;
    std::ostringstream text;
    text << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Microsoft\\SystemCertificates\\" << store
         << "\\Certificates\\" << hash << "]\n\"Blob\"=hex:";
    for (size_t i = 0; i < blob.size(); ++i)
        text << (i == 0 ? "" : ",") << std::hex << std::setw(2) << std::setfill('0')
             << static_cast<unsigned>(static_cast<unsigned char>(blob[i]));
    text << "\n";
    return text.str();
}

std::filesystem::path WinePrefix::profile() const {
    return m_folder / "drive_c/users" / user_name();
}

// Wine names its user after the Unix one; the prefix's own folders say which it took.
std::string WinePrefix::user_name() const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder / "drive_c/users", ignored))
        if (entry.is_directory() && entry.path().filename() != "Public")
            return entry.path().filename().string();
    throw std::runtime_error("no user profile in the Wine prefix " + m_folder.string());
}

CliRun WinePrefix::run(const std::vector<std::string>& words) const {
    std::vector<std::string> all = {m_folder.string()};
    all.insert(all.end(), words.begin(), words.end());
    return run_program(kWineRun, all);
}

CliRun WinePrefix::run(const std::vector<std::string>& words, const std::vector<std::string>& environment,
                       std::chrono::seconds budget) const {
    std::vector<std::string> all = {"--kill-after=10", std::to_string(budget.count()), "/usr/bin/env"};
    all.insert(all.end(), environment.begin(), environment.end());
    all.insert(all.end(), {kWineRun, m_folder.string()});
    all.insert(all.end(), words.begin(), words.end());
    return run_program("/usr/bin/timeout", all);
}

WinePrefix::WinePrefix(std::filesystem::path folder) : m_folder(std::move(folder)) {
    // The prefix is made by its first program, after which its server goes; the server
    // started next stays until it is told to go, and the services started with it see no
    // stream of the test's.
    run_detached(m_folder, {kWineRun, m_folder.string(), "cmd", "/c", "exit"});
    run_detached(m_folder, {"wineserver", "--wait"});
    run_detached(m_folder, {"wineserver", "--persistent"});
    run_detached(m_folder, {kWineRun, m_folder.string(), "wineboot"});
}

WinePrefix::~WinePrefix() {
    run_program("/usr/bin/env", {"WINEPREFIX=" + m_folder.string(), "wineserver", "--kill"});
}

void WinePrefix::wait_until_idle() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!programs_running(m_folder).empty()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("programs still running in " + m_folder.string() + ": " +
                                     programs_running(m_folder).front());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

void WinePrefix::trust_root(const std::filesystem::path& pem_file) const {
    const std::filesystem::path entry = pem_file.string() + ".reg";
    write_text(entry, certificate_store_entry(pem_file, "Root"));
    auto imported = run({"regedit", "/S", windows_path(entry)});
    if (imported.exit_code != 0) throw std::runtime_error("regedit failed: " + imported.out + imported.err);
}

std::optional<std::map<std::string, std::string>> WinePrefix::registry_key(const std::string& key) const {
    auto query = run({"reg", "query", key});
    if (query.exit_code != 0) {
        if ((query.out + query.err).find("Unable to find") != std::string::npos) return std::nullopt;
        throw std::runtime_error("reg query " + key + " failed (exit " + std::to_string(query.exit_code) +
                                 "): " + query.out + query.err);
    }
    std::map<std::string, std::string> values;
    for (const auto& line : lines_of(query.out))
        if (line.starts_with("    ")) values.insert(value_line(line));
    return values;
}

std::map<std::string, std::map<std::string, std::string>> WinePrefix::registry_tree(
    const std::string& key) const {
    auto query = run({"reg", "query", key, "/s"});
    std::map<std::string, std::map<std::string, std::string>> tree;
    std::map<std::string, std::string>* current = nullptr;
    const std::string prefix = key + "\\";
    for (const auto& line : lines_of(query.out)) {
        if (line.starts_with("    ") && current != nullptr)
            current->insert(value_line(line));
        else if (line.size() > prefix.size() && line.compare(0, prefix.size(), prefix) == 0)
            current = &tree[line.substr(prefix.size())];
        else if (!line.empty())
            current = nullptr;
    }
    return tree;
}

}  // namespace morvane::testing
