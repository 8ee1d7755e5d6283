#include "support/large_archive.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/little_endian.h"

namespace morvane::testing {
namespace {

// 1980-01-01 00:00, the earliest time the format can hold.
constexpr std::uint16_t kDosDate = (1 << 5) | 1;

// The fields the local header and the directory record share, from the version needed on.
std::string common_fields(std::uint32_t crc, std::uint32_t size, const std::string& name) {
    std::string out;
    put16(out, 10);  // version needed: stored
    put16(out, 0);   // flags
    put16(out, 0);   // method: stored
    put16(out, 0);   // time
    put16(out, kDosDate);
    put32(out, crc);
    put32(out, size);  // compressed
    put32(out, size);  // uncompressed
    put16(out, static_cast<std::uint32_t>(name.size()));
    put16(out, 0);  // extra field
    return out;
}

class StoredArchive {
public:
    explicit StoredArchive(const std::filesystem::path& file)
        : m_out(file, std::ios::binary | std::ios::trunc) {
        if (!m_out) throw std::runtime_error("cannot write " + file.string());
    }

    // Adds an entry whose content is `piece` repeated to `size` bytes.
    void add(const std::string& name, std::uint64_t size, const std::string& piece) {
        std::uint32_t crc = 0;
        for (std::uint64_t at = 0; at < size; at += piece.size()) {
            auto length = static_cast<uInt>(std::min<std::uint64_t>(piece.size(), size - at));
            crc =
                static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), length));
        }
        const std::string fields = common_fields(crc, static_cast<std::uint32_t>(size), name);
        std::string header;
        put32(header, 0x04034b50);
        header += fields + name;
        const auto offset = static_cast<std::uint32_t>(m_out.tellp());
        m_out.write(header.data(), static_cast<std::streamsize>(header.size()));
        for (std::uint64_t at = 0; at < size; at += piece.size())
            m_out.write(piece.data(),
                        static_cast<std::streamsize>(std::min<std::uint64_t>(piece.size(), size - at)));
        put32(m_directory, 0x02014b50);
        put16(m_directory, 10);  // made by
        m_directory += fields;
        put16(m_directory, 0);  // comment
        put16(m_directory, 0);  // disk
        put16(m_directory, 0);  // internal attributes
        put32(m_directory, 0);  // external attributes
        put32(m_directory, offset);
        m_directory += name;
        ++m_count;
    }

    void finish() {
        const auto directory_offset = static_cast<std::uint32_t>(m_out.tellp());
        std::string end = m_directory;
        put32(end, 0x06054b50);
        put16(end, 0);
        put16(end, 0);
        put16(end, m_count);
        put16(end, m_count);
        put32(end, static_cast<std::uint32_t>(m_directory.size()));
        put32(end, directory_offset);
        put16(end, 0);
        m_out.write(end.data(), static_cast<std::streamsize>(end.size()));
        m_out.close();
        if (!m_out) throw std::runtime_error("writing the archive failed");
    }

private:
    std::ofstream m_out;
    std::string m_directory;
    std::uint16_t m_count = 0;
};

}  // namespace

void write_stored_cache_archive(const std::filesystem::path& file, std::uint64_t total_bytes,
                                const std::string& version, std::uint64_t entry_bytes,
                                const std::set<int>& changed) {
    if (total_bytes >= (std::uint64_t{4} << 30) - (std::uint64_t{1} << 20))
        throw std::runtime_error("a stored archive of 4 GiB or more needs ZIP64");
    std::string piece(std::size_t{1} << 20, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 131 % 251);
    std::string other = piece;
    for (char& byte : other) byte = static_cast<char>(byte ^ 0x5A);
    StoredArchive archive(file);
    std::uint64_t written = 0;
    for (int index = 0; written < total_bytes; ++index) {
        const std::uint64_t size = std::min(entry_bytes, total_bytes - written);
        archive.add("data/" + std::to_string(index) + ".bin", size, changed.contains(index) ? other : piece);
        written += size;
    }
    archive.add("cache_version.txt", version.size(), version);
    archive.finish();
}

}  // namespace morvane::testing
