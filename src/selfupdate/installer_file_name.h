#pragma once

#include <string>
#include <string_view>

namespace morvane {

// The installer's extension, chosen from the lower-cased download address.
std::string installer_extension(std::string_view download_url);

// "MorvaneLauncher-{version}.{extension}". Characters that could name another folder
// or that file names may not hold are replaced, so the file always lies directly in
// the folder it is saved to; letters, digits, dots and hyphens stay as they are.
std::string installer_file_name(std::string_view version, std::string_view extension);

}  // namespace morvane
