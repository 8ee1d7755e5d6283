#pragma once

#include <string>
#include <string_view>

#include "core/folders.h"
#include "core/settings.h"
#include "updates/http_client.h"

namespace morvane {

// With publisher keys built in, a document fetched from the website is used only when
// its signature document, fetched from the document's address plus ".sig", is signed
// by one of those keys and vouches for this path, these exact bytes, a time not yet
// past and a serial not lower than the highest seen for the path. Without publisher
// keys every document is accepted and nothing is fetched.
//
// Failure text: "Signature check failed for {address}: {what failed}". Callers treat
// it as a failed fetch of the document.
Status check_document_signature(HttpClient& client, const Settings& settings, const Folders& folders,
                                const std::string& address, std::string_view body);

}  // namespace morvane
