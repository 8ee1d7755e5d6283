#pragma once

#include <filesystem>

#include "core/folders.h"
#include "core/settings.h"
#include "platform/result.h"
#include "platform/signature_check.h"

namespace morvane {

// Checks that the saved installer carries a valid signature by the launcher's
// publisher; nothing may be started unless this passes. A pass is written to the
// launcher log, a refusal is the failure text the page shows.
Status verify_installer_signature(const std::filesystem::path& installer, const Settings& settings,
                                  const Folders& folders);

// Turns the checker's report into that pass or refusal.
Status judge_signature_report(const platform::SignatureReport& report, const Settings& settings,
                              const Folders& folders);

}  // namespace morvane
