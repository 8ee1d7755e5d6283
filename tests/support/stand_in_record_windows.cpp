/*
 * Cuts the record at its NULs and then takes the fields through one shared cursor, so the calls
 * that fill the result must keep the order in which the fields were written.
 */
#include "support/stand_in_record.h"

namespace morvane::testing {

StandInRecord parse_stand_in_record(const std::string& record) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end; (end = record.find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(record.substr(start, end - start));
    size_t at = 0;
    auto next = [&] { return at < fields.size() ? fields[at++] : std::string("(missing)"); };
    auto list = [&] {
        // The length is itself a field: "2", "a", "b" gives a list of two, and "0" takes nothing
        // further.
        std::vector<std::string> values(std::stoul(next()));
        for (auto& value : values) value = next();
        return values;
    };
    StandInRecord received;
    received.command_line = next();
    received.working_folder = next();
    received.runtime_arguments = list();
    received.shell_arguments = list();
    received.argument_file = next();
    received.input = next();
    return received;
}

}  // namespace morvane::testing
