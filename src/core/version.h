#pragma once

namespace morvane {

inline constexpr const char* kLauncherVersion = "1.4.4";
inline constexpr const char* kProductName = "Morvane Launcher";
inline constexpr const char* kApplicationId = "com.morvane.launcher";
inline constexpr const char* kUserAgent = "MorvaneLauncher/1.4.4";

}  // namespace morvane
