#pragma once

#include <archive.h>

#include <memory>
#include <string>

#include "core/text.h"

namespace morvane {

struct ArchiveFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;

// Some of the reader's texts end in a line feed, which a one-line message must not carry.
inline std::string reader_text(archive* reader) {
    const char* text = archive_error_string(reader);
    return text != nullptr ? std::string(trim(text)) : "Unknown archive error";
}

}  // namespace morvane
