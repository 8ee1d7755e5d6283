/*
 * Runs a launcher command in process and turns its callback into a plain Answer. Argument text is
 * parsed by invoke and handed to invoke_json, which joins the fixture's settings, folders and
 * opener into the command's context.
 */
#include "store_fixture.h"

namespace morvane::testing {
namespace {

// Every command under test is synchronous; an async one would run right here.
class InlineExecutor final : public Executor {
public:
    void post(std::function<void()> task) override { task(); }
};

}  // namespace

Answer StoreTest::invoke(std::string_view name, const std::string& arguments) {
    auto parsed = parse_json(arguments);
    EXPECT_TRUE(parsed.ok()) << arguments;
    // EXPECT_TRUE does not stop the test, so unparsable text is recorded as a failure and the
    // command still runs, with an empty object.
    return invoke_json(name, parsed.ok() ? parsed.value() : Json::object());
}

Answer StoreTest::invoke_json(std::string_view name, const Json& arguments) {
    Answer answer;
    InlineExecutor executor;
    CommandContext context{m_settings, folders(), nullptr, m_opener};
    // The callback fills a local variable by reference, which works because the executor finishes
    // each task inside post, before this function returns.
    handle_command(command_table(), name, arguments, context, executor, [&answer](CommandAnswer result) {
        answer.ok = result.ok();
        if (result.ok())
            answer.value = result.value();
        else
            answer.error = result.error();
    });
    return answer;
}

}  // namespace morvane::testing
