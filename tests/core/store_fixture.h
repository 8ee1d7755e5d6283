#pragma once

#include <string>
#include <vector>

#include "commands.h"
#include "support/sandbox.h"

namespace morvane::testing {

// Records the addresses it is asked to open instead of starting a browser.
class RecordingOpener final : public ExternalOpener {
public:
    Status open(const std::string& url) override {
        opened.push_back(url);
        if (!failure.empty()) return make_error(failure);
        return {};
    }
    std::vector<std::string> opened;
    std::string failure;
};

struct Answer {
    bool ok = false;
    Json value;         // the answer on success
    std::string error;  // the failure text otherwise
};

// A sandbox plus a way to call the launcher's commands in process.
class StoreTest : public SandboxedTest {
protected:
    Answer invoke(std::string_view name, const std::string& arguments = "{}");
    Answer invoke_json(std::string_view name, const Json& arguments);

    std::filesystem::path config_file() const { return roaming_dir() / "config.json"; }
    std::filesystem::path characters_file() const { return roaming_dir() / "characters.json"; }
    std::filesystem::path key_file() const {
        return home() / ".local/share/MorvaneLauncher-keys/password.key";
    }

    Settings m_settings = builtin_settings();
    std::shared_ptr<RecordingOpener> m_opener = std::make_shared<RecordingOpener>();
};

}  // namespace morvane::testing
