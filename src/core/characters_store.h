#pragma once

#include <string>
#include <vector>

#include "core/command.h"

namespace morvane {

// One saved character, kept in "characters.json". The page carries the usable
// password in `password_hash`; only the file holds it protected.
struct Character {
    std::string id;
    std::string username;
    std::string password_hash;
    bool quick_launch = false;
    std::string created_at;
};

Status read_value(const Json& value, Character& character);
Json to_json(const Character& character);

// Never fails and never writes: a missing or unusable file gives an empty list.
// Passwords protected for the current user come back usable; every other stored
// value comes back as stored.
std::vector<Character> load_characters(const Folders& folders);
// Replaces "characters.json" whole, each password protected. The error text is
// the system's own; nothing is written when a password cannot be protected.
Status save_characters(const Folders& folders, std::vector<Character> characters);

CommandAnswer get_characters_command(const CommandCall& call, const CommandContext& context);
CommandAnswer save_characters_command(const CommandCall& call, const CommandContext& context);

}  // namespace morvane
