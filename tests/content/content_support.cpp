#include "content_support.h"

#include "support/test_server.h"

namespace morvane::testing {

std::string closed_origin() {
    std::string origin;
    {
        TestServer server;
        origin = server.origin();
    }
    return origin;
}

}  // namespace morvane::testing
