#include "support/zip_writer.h"

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <array>
#include <stdexcept>

#include "support/little_endian.h"

namespace morvane::testing {
namespace {

std::string deflate_raw(const std::string& input) {
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string output(deflateBound(&stream, input.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    int result = deflate(&stream, Z_FINISH);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return output;
}

std::string bzip2_compress(const std::string& input) {
    auto capacity = static_cast<unsigned>(input.size() + input.size() / 100 + 600);
    std::string output(capacity, '\0');
    int result = BZ2_bzBuffToBuffCompress(output.data(), &capacity, const_cast<char*>(input.data()),
                                          static_cast<unsigned>(input.size()), 9, 0, 0);
    if (result != BZ_OK) throw std::runtime_error("bzip2 compression failed");
    output.resize(capacity);
    return output;
}

std::string zstd_compress(const std::string& input) {
    std::string output(ZSTD_compressBound(input.size()), '\0');
    size_t size = ZSTD_compress(output.data(), output.size(), input.data(), input.size(), 3);
    if (ZSTD_isError(size)) throw std::runtime_error("zstd compression failed");
    output.resize(size);
    return output;
}

std::string compress(const std::string& input, ZipMethod method) {
    switch (method) {
        case ZipMethod::Stored:
            return input;
        case ZipMethod::Deflate:
            return deflate_raw(input);
        case ZipMethod::Bzip2:
            return bzip2_compress(input);
        case ZipMethod::Zstd:
            return zstd_compress(input);
    }
    return input;
}

// The traditional PKWARE stream cipher, enough to make entries a reader must refuse
// without a password.
class PkwareCipher {
public:
    explicit PkwareCipher(const std::string& password) {
        for (char c : password) update(static_cast<std::uint8_t>(c));
    }
    std::string encrypt(const std::string& plain) {
        std::string out;
        out.reserve(plain.size());
        for (char c : plain) {
            out.push_back(static_cast<char>(static_cast<std::uint8_t>(c) ^ stream_byte()));
            update(static_cast<std::uint8_t>(c));
        }
        return out;
    }

private:
    static std::uint32_t crc_byte(std::uint32_t crc, std::uint8_t byte) {
        return get_crc_table()[(crc ^ byte) & 0xff] ^ (crc >> 8);
    }
    std::uint8_t stream_byte() const {
        std::uint32_t t = (m_keys[2] | 2) & 0xffff;
        return static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
    }
    void update(std::uint8_t byte) {
        m_keys[0] = crc_byte(m_keys[0], byte);
        m_keys[1] = (m_keys[1] + (m_keys[0] & 0xff)) * 134775813u + 1;
        m_keys[2] = crc_byte(m_keys[2], static_cast<std::uint8_t>(m_keys[1] >> 24));
    }
    std::array<std::uint32_t, 3> m_keys{0x12345678u, 0x23456789u, 0x34567890u};
};

std::string encrypted(const std::string& data, const std::string& password, std::uint32_t crc) {
    std::string header = "morvane-hdr";  // 11 filler bytes, then the check byte
    header.push_back(static_cast<char>(crc >> 24));
    PkwareCipher cipher(password);
    return cipher.encrypt(header + data);
}

constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint32_t kDosTime = (12u << 11) | (30u << 5);                  // 12:30:00
constexpr std::uint32_t kDosDate = ((2024u - 1980u) << 9) | (5u << 5) | 17u;  // 2024-05-17

}  // namespace

ZipWriter::Record ZipWriter::record_of(const ZipEntrySpec& entry) {
    auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()),
                                                static_cast<uInt>(entry.content.size())));
    std::string data = compress(entry.packed_content.value_or(entry.content), entry.method);
    std::uint16_t flags = entry.flags;
    if (!entry.password.empty()) {
        data = encrypted(data, entry.password, crc);
        flags |= 1;
    }
    auto method = entry.declared_method.value_or(static_cast<std::uint16_t>(entry.method));
    auto size = entry.declared_size.value_or(static_cast<std::uint32_t>(entry.content.size()));
    std::uint16_t needed = entry.method == ZipMethod::Zstd ? 63 : 20;

    Record record;
    std::string& local = record.local;
    put32(local, 0x04034b50);
    put16(local, needed);
    put16(local, flags);
    put16(local, method);
    put16(local, kDosTime);
    put16(local, kDosDate);
    put32(local, crc);
    put32(local, static_cast<std::uint32_t>(data.size()));
    put32(local, size);
    put16(local, static_cast<std::uint32_t>(entry.name.size()));
    put16(local, 0);
    local += entry.name;
    local += data;

    bool folder = !entry.name.empty() && entry.name.back() == '/';
    std::uint32_t external = folder ? 0x10 : 0;
    if (entry.unix_mode) external |= *entry.unix_mode << 16;
    std::string& central = record.central_head;
    put32(central, 0x02014b50);
    put16(central, entry.unix_mode ? (3u << 8) | needed : needed);
    put16(central, needed);
    put16(central, flags);
    put16(central, method);
    put16(central, kDosTime);
    put16(central, kDosDate);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(data.size()));
    put32(central, entry.directory_size.value_or(size));
    put16(central, static_cast<std::uint32_t>(entry.name.size()));
    put16(central, 0);  // extra field
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, external);
    return record;
}

void ZipWriter::add_directory_entry(const Record& record, const ZipEntrySpec& entry, std::uint32_t offset) {
    m_directory += record.central_head;
    put32(m_directory, entry.directory_offset.value_or(offset));
    m_directory += entry.name;
    ++m_count;
}

void ZipWriter::add(const ZipEntrySpec& entry) {
    auto offset = static_cast<std::uint32_t>(m_bytes.size());
    Record record = record_of(entry);
    m_bytes += record.local;
    add_directory_entry(record, entry, offset);
}

void ZipWriter::add_nested(const std::vector<ZipEntrySpec>& chain) {
    if (chain.empty()) return;
    // Built from the last entry outwards: each record becomes the data of the one before.
    std::vector<ZipEntrySpec> specs(chain);
    std::vector<Record> records(specs.size());
    records.back() = record_of(specs.back());
    for (std::size_t index = specs.size() - 1; index-- > 0;) {
        specs[index].content = records[index + 1].local;
        specs[index].method = ZipMethod::Stored;
        records[index] = record_of(specs[index]);
    }
    auto offset = static_cast<std::uint32_t>(m_bytes.size());
    m_bytes += records.front().local;
    for (std::size_t index = 0; index < specs.size(); ++index) {
        add_directory_entry(records[index], specs[index], offset);
        // The next record starts right after this one's header and name.
        offset += static_cast<std::uint32_t>(kLocalHeaderSize + specs[index].name.size());
    }
}

std::string ZipWriter::finish() {
    std::string out = std::move(m_bytes);
    auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += m_directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, m_count);
    put16(out, m_count);
    put32(out, static_cast<std::uint32_t>(m_directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    m_bytes.clear();
    m_directory.clear();
    m_count = 0;
    return out;
}

std::string make_zip(const std::vector<ZipEntrySpec>& entries) {
    ZipWriter writer;
    for (const auto& entry : entries) writer.add(entry);
    return writer.finish();
}

}  // namespace morvane::testing
