#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace morvane::publish {

// Reads a file the publisher hands in; the failure names it.
Result<std::string> read_input(const std::filesystem::path& path);

// Writes a file of the website tree, making its folders; readers see the old or the
// new file, never a torn one.
Status write_output(const std::filesystem::path& path, std::string_view bytes);

// The lower-case host of an origin ("https://Example.org:8443" gives "example.org:8443").
std::string host_of(const std::string& origin);

}  // namespace morvane::publish
