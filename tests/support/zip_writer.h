#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane::testing {

// The compression methods a cache archive may use, with their numbers in the ZIP format.
enum class ZipMethod : std::uint16_t { Stored = 0, Deflate = 8, Bzip2 = 12, Zstd = 93 };

struct ZipEntrySpec {
    std::string name;  // raw bytes, written as given (NUL, "..", drive letters included)
    std::string content;
    ZipMethod method = ZipMethod::Deflate;
    // When set, the entry is marked as made on Unix with this mode (0120777 makes a link).
    std::optional<std::uint32_t> unix_mode;
    // When not empty, the entry is encrypted with the traditional PKWARE cipher.
    std::string password;
    // When set, this method number is written in the headers instead of the real one.
    std::optional<std::uint16_t> declared_method;
    // When set, the entry's data holds these bytes instead, while the headers keep the
    // CRC (and, unless declared_size says otherwise, the size) of `content`.
    std::optional<std::string> packed_content;
    // When set, this uncompressed size is written in the headers instead of the real one.
    std::optional<std::uint32_t> declared_size;
    // When set, the central directory alone states this uncompressed size.
    std::optional<std::uint32_t> directory_size;
    // General-purpose flags to set besides the encryption bit (0x0800 marks a UTF-8 name).
    std::uint16_t flags = 0;
    // When set, the central directory places the entry's local header at this offset
    // instead of where it was written (the written one is then never read).
    std::optional<std::uint32_t> directory_offset;
};

// Writes small ZIP archives for tests and benchmarks. Unlike a general writer it
// writes whatever name it is given, so hostile archives can be made on purpose.
class ZipWriter {
public:
    void add(const ZipEntrySpec& entry);
    // Writes the entries so that each one's data is the whole local record of the next
    // (stored, whatever their method says): every entry lies at an offset of its own,
    // yet each one's data holds all those after it, as in a zip bomb that needs no
    // recursion. The contents given are replaced but for the last one's.
    void add_nested(const std::vector<ZipEntrySpec>& chain);
    // The finished archive: local entries, central directory and end record.
    std::string finish();

private:
    struct Record {
        std::string local;         // the local header, the name and the data
        std::string central_head;  // the central record up to its local header's offset
    };
    static Record record_of(const ZipEntrySpec& entry);
    void add_directory_entry(const Record& record, const ZipEntrySpec& entry, std::uint32_t offset);

    std::string m_bytes;
    std::string m_directory;
    std::uint16_t m_count = 0;
};

std::string make_zip(const std::vector<ZipEntrySpec>& entries);

}  // namespace morvane::testing
