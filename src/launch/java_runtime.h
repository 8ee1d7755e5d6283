#pragma once

#include <filesystem>
#include <string>

namespace morvane {

// The program that runs the game client: a runtime shipped beside the launcher when
// one is there, otherwise the bare name "java" for the system's program search.
// Searches the disk on every call and notes its choice on standard error.
std::string find_java_runtime();

// The same search for a launcher whose program file lies in `executable_folder`.
std::string find_java_runtime_in(const std::filesystem::path& executable_folder);

}  // namespace morvane
