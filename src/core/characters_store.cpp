#include "core/characters_store.h"

#include <set>

#include "core/launcher_log.h"
#include "core/password_protection.h"
#include "core/record_fields.h"
#include "core/stored_file.h"

namespace morvane {
namespace {

constexpr RecordLayout kCharacterLayout{
    "Character",
    required_field("id", &Character::id),
    required_field("username", &Character::username),
    required_field("passwordHash", &Character::password_hash),
    required_field("quickLaunch", &Character::quick_launch),
    required_field("createdAt", &Character::created_at),
};

Result<std::vector<Character>> read_characters_file(const std::filesystem::path& path) {
    auto document = MORVANE_TRY(read_stored_document(path));
    return read_as<std::vector<Character>>(document);
}

// Protected values in the file that do not open for this user (another account's,
// or sealed under a key that is gone). The page gets them back as stored and hands
// them back on its next save; they are written back exactly as they were, never
// sealed again as if they were passwords. Only text already in the file is kept
// this way, so a password the page sends is always protected.
std::set<std::string, std::less<>> unopened_protected_values(const Result<std::vector<Character>>& stored) {
    std::set<std::string, std::less<>> values;
    if (!stored.ok()) return values;
    for (const Character& character : stored.value())
        if (carries_protected_marker(character.password_hash) &&
            readable_password(character.password_hash) == character.password_hash)
            values.insert(character.password_hash);
    return values;
}

// A protected value that does not open may be another account's, or the key itself
// may be unusable; only the latter is the player's to put right, so the log says why.
void log_unusable_key(const Folders& folders) {
    if (auto usable = check_password_key(); !usable.ok()) (void)append_launcher_log(folders, usable.error());
}

// How a password the page sends goes into the file. The page shows a failed save
// only in its console, so a key that cannot protect it is also named in the log.
Result<std::string> stored_form(const Folders& folders, const std::string& password,
                                const std::set<std::string, std::less<>>& kept) {
    if (kept.contains(password)) return password;
    auto protected_password = protect_password(password);
    if (!protected_password.ok()) (void)append_launcher_log(folders, protected_password.error());
    return protected_password;
}

}  // namespace

Status read_value(const Json& value, Character& character) {
    return read_record(value, character, kCharacterLayout);
}

Json to_json(const Character& character) {
    return write_record(character, kCharacterLayout);
}

std::vector<Character> load_characters(const Folders& folders) {
    auto characters = read_characters_file(folders.characters_path());
    if (!characters.ok()) return {};
    bool unopened = false;
    for (Character& character : characters.value()) {
        std::string readable = readable_password(character.password_hash);
        unopened = unopened ||
                   (carries_protected_marker(character.password_hash) && readable == character.password_hash);
        character.password_hash = std::move(readable);
    }
    if (unopened) log_unusable_key(folders);
    return std::move(characters).value();
}

Status save_characters(const Folders& folders, std::vector<Character> characters) {
    const auto path = folders.characters_path();
    const auto stored = read_characters_file(path);
    const auto kept = unopened_protected_values(stored);
    Json list = Json::array();
    for (Character& character : characters) {
        character.password_hash = MORVANE_TRY(stored_form(folders, character.password_hash, kept));
        list.push_back(to_json(character));
    }
    const auto previous = stored.ok() ? PreviousContent::Usable : PreviousContent::Unusable;
    return replace_stored_file(path, dump_pretty(list), previous);
}

CommandAnswer get_characters_command(const CommandCall&, const CommandContext& context) {
    Json list = Json::array();
    for (const Character& character : load_characters(context.folders)) list.push_back(to_json(character));
    return list;
}

CommandAnswer save_characters_command(const CommandCall& call, const CommandContext& context) {
    auto characters = MORVANE_TRY(call.argument<std::vector<Character>>("characters"));
    MORVANE_TRY_STATUS(save_characters(context.folders, std::move(characters)));
    return Json(nullptr);
}

}  // namespace morvane
