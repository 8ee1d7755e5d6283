#include "signing_kit.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "support/cli_runner.h"
#include "support/sandbox.h"

namespace morvane::testing {
namespace {

// Taken before any test points TMPDIR into its sandbox.
const std::filesystem::path kTempBase = std::filesystem::temp_directory_path();

void put16(std::string& bytes, size_t at, std::uint16_t value) {
    for (int i = 0; i < 2; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put32(std::string& bytes, size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void run_tool(const std::string& tool, const std::vector<std::string>& arguments) {
    auto run = run_program(program_path(tool), arguments);
    if (run.exit_code != 0) throw std::runtime_error(tool + " failed: " + run.out + run.err);
}

class KitBuilder {
public:
    explicit KitBuilder(std::filesystem::path folder) : m_folder(std::move(folder)) {
        write_text(
            m_folder / "leaf.cnf",
            "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n");
    }

    std::string path(const std::string& name) const { return (m_folder / name).string(); }

    void make_authority(const std::string& name, const std::string& subject) {
        run_tool("openssl",
                 {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path(name + ".key"), "-out",
                  path(name + ".crt"), "-days", "2", "-subj", subject, "-addext",
                  "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    }

    void make_signer(const std::string& name, const std::string& subject, const std::string& authority) {
        run_tool("openssl", {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", path(name + ".key"), "-out",
                             path(name + ".csr"), "-subj", subject});
        run_tool("openssl", {"x509", "-req", "-in", path(name + ".csr"), "-CA", path(authority + ".crt"),
                             "-CAkey", path(authority + ".key"), "-CAcreateserial", "-out",
                             path(name + ".crt"), "-days", "2", "-extfile", path("leaf.cnf")});
    }

    std::filesystem::path sign(const std::string& signer, const std::string& input,
                               const std::string& output) {
        run_tool("osslsigncode", {"sign", "-certs", path(signer + ".crt"), "-key", path(signer + ".key"),
                                  "-in", path(input), "-out", path(output)});
        return path(output);
    }

private:
    std::filesystem::path m_folder;
};

SigningKit build_kit(std::filesystem::path folder) {
    KitBuilder builder(folder);
    builder.make_authority("authority", "/O=Morvane Test Authority/CN=Morvane Test Root");
    builder.make_authority("stranger", "/O=Stranger Authority/CN=Stranger Root");
    builder.make_signer("publisher", "/C=GB/O=morvane games/CN=Launcher Release Signing", "authority");
    builder.make_signer("other", "/O=Other Games Ltd/CN=Other Games Release", "authority");
    builder.make_signer("impostor", "/O=Morvane Games/CN=Morvane Release", "stranger");

    SigningKit kit;
    kit.folder = folder;
    kit.trust_store = builder.path("authority.crt");
    kit.unsigned_exe = builder.path("unsigned.exe");
    write_text(kit.unsigned_exe, minimal_pe());
    write_text(folder / "unsigned.msi", minimal_msi());
    kit.publisher_exe = builder.sign("publisher", "unsigned.exe", "publisher.exe");
    kit.other_exe = builder.sign("other", "unsigned.exe", "other.exe");
    kit.stranger_exe = builder.sign("impostor", "unsigned.exe", "stranger.exe");
    kit.publisher_msi = builder.sign("publisher", "unsigned.msi", "publisher.msi");

    // One byte of the code section changes, so the signed digest no longer matches.
    std::string tampered = read_bytes(kit.publisher_exe);
    tampered[0x205] = static_cast<char>(0x90);
    kit.tampered_exe = folder / "tampered.exe";
    write_text(kit.tampered_exe, tampered);
    return kit;
}

struct KitHolder {
    std::filesystem::path folder;
    std::unique_ptr<SigningKit> kit;
    ~KitHolder() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace

const SigningKit& signing_kit() {
    static KitHolder holder;
    if (!holder.kit) {
        std::string pattern = (kTempBase / "morvane-signing-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        holder.folder = pattern;
        holder.kit = std::make_unique<SigningKit>(build_kit(holder.folder));
    }
    return *holder.kit;
}

std::string minimal_pe() {
    std::string image(0x400, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    put32(image, 0x3C, 0x40);
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    // File header: i386, one section, a 224-byte optional header, executable image.
    put16(image, 0x44, 0x14C);
    put16(image, 0x46, 1);
    put16(image, 0x54, 224);
    put16(image, 0x56, 0x0102);
    const size_t optional = 0x58;
    put16(image, optional + 0, 0x10B);
    put32(image, optional + 4, 0x200);      // size of code
    put32(image, optional + 16, 0x1000);    // entry point
    put32(image, optional + 20, 0x1000);    // base of code
    put32(image, optional + 24, 0x1000);    // base of data
    put32(image, optional + 28, 0x400000);  // image base
    put32(image, optional + 32, 0x1000);    // section alignment
    put32(image, optional + 36, 0x200);     // file alignment
    put16(image, optional + 40, 6);
    put16(image, optional + 48, 6);
    put32(image, optional + 56, 0x2000);  // size of image
    put32(image, optional + 60, 0x200);   // size of headers
    put16(image, optional + 68, 2);       // GUI subsystem
    put32(image, optional + 72, 0x100000);
    put32(image, optional + 76, 0x1000);
    put32(image, optional + 80, 0x100000);
    put32(image, optional + 84, 0x1000);
    put32(image, optional + 92, 16);  // data directories, the security one among them
    const size_t section = optional + 224;
    image.replace(section, 5, ".text");
    put32(image, section + 8, 0x200);
    put32(image, section + 12, 0x1000);
    put32(image, section + 16, 0x200);
    put32(image, section + 20, 0x200);
    put32(image, section + 36, 0x60000020);
    image[0x200] = static_cast<char>(0xC3);  // ret
    return image;
}

std::string minimal_msi() {
    // A compound file of three 512-byte sectors after the header: one allocation
    // table sector and one directory sector holding only the root storage, which
    // carries the Windows Installer class id.
    constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD,
                            kNone = 0xFFFFFFFF;
    std::string file(512 * 3, '\0');
    file.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    put16(file, 24, 0x3E);
    put16(file, 26, 3);
    put16(file, 28, 0xFFFE);
    put16(file, 30, 9);
    put16(file, 32, 6);
    put32(file, 44, 1);  // allocation table sectors
    put32(file, 48, 1);  // first directory sector
    put32(file, 56, 0x1000);
    put32(file, 60, kEnd);
    put32(file, 68, kEnd);
    for (int i = 0; i < 109; ++i) put32(file, 76 + 4 * i, i == 0 ? 0 : kFree);
    for (int i = 0; i < 128; ++i) put32(file, 512 + 4 * i, i == 0 ? kFatSector : i == 1 ? kEnd : kFree);
    const size_t directory = 1024;
    const std::string root_name("R\0o\0o\0t\0 \0E\0n\0t\0r\0y\0\0\0", 22);
    file.replace(directory, root_name.size(), root_name);
    put16(file, directory + 64, 22);
    file[directory + 66] = 5;  // root storage
    file[directory + 67] = 1;  // black
    for (int entry = 0; entry < 4; ++entry)
        for (int link = 0; link < 3; ++link) put32(file, directory + 128 * entry + 68 + 4 * link, kNone);
    file.replace(directory + 80, 16, "\x84\x10\x0C\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
    put32(file, directory + 116, kEnd);
    return file;
}

std::string read_bytes(const std::filesystem::path& path) {
    return read_text(path);
}

std::string program_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find(':', start);
        std::string folder = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (end == std::string::npos) break;
        start = end + 1;
    }
    throw std::runtime_error(name + " is not on PATH");
}

}  // namespace morvane::testing
