#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "archive/archive_index.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace morvane {

// Reads every entry's content with the reader the launcher unpacks with, in the order
// it unpacks them (that of their data in the file): `begin` gets each entry's raw name
// and the kind unpacking gives it, `data` the content piece by piece. An entry the
// reader cannot read whole fails with "cannot read entry {name}: {reader's text}".
struct ZipContentVisitor {
    std::function<Status(const std::string& name, IndexEntryKind kind)> begin;
    std::function<Status(std::string_view bytes)> data;
};
Status read_zip_contents(const platform::UniqueFd& archive, const ZipContentVisitor& visitor);

}  // namespace morvane
