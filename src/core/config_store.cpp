/*
 * Loads and saves the player's settings as a JSON record, with one field layout serving both
 * reading and writing. The page's commands are thin wrappers: the getter falls back to defaults
 * when the file can't be used, while the setter passes a failure back as its answer.
 */
#include "core/config_store.h"

#include "core/record_fields.h"
#include "core/stored_file.h"

namespace morvane {
namespace {

// A file from before `closeDelay` existed still reads, with the default delay.
constexpr RecordLayout kConfigLayout{
    "Config",
    required_field("closeOnLaunch", &Config::close_on_launch),
    required_field("autoUpdate", &Config::auto_update),
    optional_field("closeDelay", &Config::close_delay),
};

Result<Config> read_config_file(const std::filesystem::path& path) {
    auto document = MORVANE_TRY(read_stored_document(path));
    return read_as<Config>(document);
}

}  // namespace

Status read_value(const Json& value, Config& config) {
    return read_record(value, config, kConfigLayout);
}

Json to_json(const Config& config) {
    return write_record(config, kConfigLayout);
}

// A read that fails for whatever reason gives a whole default record, never a mix of stored and
// default fields.
Config load_config(const Folders& folders) {
    auto config = read_config_file(folders.config_path());
    return config.ok() ? config.value() : Config{};
}

Status save_config(const Folders& folders, const Config& config) {
    const auto path = folders.config_path();
    // The old file is read only to learn whether it still parses as a Config; its values are not
    // merged into the new one.
    const auto previous = read_config_file(path).ok() ? PreviousContent::Usable : PreviousContent::Unusable;
    return replace_stored_file(path, dump_pretty(to_json(config)), previous);
}

CommandAnswer get_config_command(const CommandCall&, const CommandContext& context) {
    return to_json(load_config(context.folders));
}

CommandAnswer save_config_command(const CommandCall& call, const CommandContext& context) {
    auto config = MORVANE_TRY(call.argument<Config>("config"));
    MORVANE_TRY_STATUS(save_config(context.folders, config));
    return Json(nullptr);
}

}  // namespace morvane
