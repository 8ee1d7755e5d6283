#include "core/config_store.h"

#include "core/folders.h"
#include "core/stored_file.h"

namespace morvane {
namespace {

Result<Config> read_config_file(const std::filesystem::path& path) {
    auto document = MORVANE_TRY(read_stored_document(path));
    return read_as<Config>(document);
}

}  // namespace

Status read_value(const Json& value, Config& config) {
    return RecordReader("Config")
        .required("closeOnLaunch", config.close_on_launch)
        .required("autoUpdate", config.auto_update)
        .optional("closeDelay", config.close_delay)
        .read(value);
}

Json to_json(const Config& config) {
    Json object = Json::object();
    object["closeOnLaunch"] = config.close_on_launch;
    object["autoUpdate"] = config.auto_update;
    object["closeDelay"] = config.close_delay;
    return object;
}

Config load_config() {
    auto config = read_config_file(config_path());
    return config.ok() ? config.value() : Config{};
}

Status save_config(const Config& config) {
    const auto path = config_path();
    const auto previous = read_config_file(path).ok() ? PreviousContent::Usable : PreviousContent::Unusable;
    return replace_stored_file(path, dump_pretty(to_json(config)), previous);
}

CommandAnswer get_config_command(const CommandCall&, const CommandContext&) {
    return to_json(load_config());
}

CommandAnswer save_config_command(const CommandCall& call, const CommandContext&) {
    auto config = MORVANE_TRY(call.argument<Config>("config"));
    MORVANE_TRY_STATUS(save_config(config));
    return Json(nullptr);
}

}  // namespace morvane
