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

// Turns what the check found into that pass or refusal: a valid signature passes when
// its signer's subject names the publisher, in any case.
Status judge_signature_outcome(const platform::SignatureOutcome& outcome, const Settings& settings,
                               const Folders& folders);

}  // namespace morvane
