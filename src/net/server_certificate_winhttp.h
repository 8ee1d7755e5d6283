#pragma once

// Included only by the WinHTTP client's sources: the system's headers stay behind
// net/http_client.h.
#include <windows.h>
// wincrypt.h needs the types windows.h declares first.
#include <wincrypt.h>

#include <optional>
#include <string>

namespace morvane {

// Judges the certificate a server showed for `host` as the libcurl client's TLS library
// does: its chain must reach a trusted root (one of `trust` when it is set, else one of
// the system's store), be in date and fit a server, and the certificate must name the
// host. Nothing when it is accepted, else the refusal worded as libcurl words it.
std::optional<std::string> certificate_refusal(PCCERT_CONTEXT server, const std::string& host,
                                               HCERTSTORE trust);

}  // namespace morvane
