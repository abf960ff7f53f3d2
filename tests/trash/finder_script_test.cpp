#include "trash/finder_script.h"

#include <gtest/gtest.h>

#include <string>

#include "trash/scripts.h"

namespace kelvary {
namespace {

// A Trash with a given number of items that remembers what the script asked of it. The script
// language is tested on its own here; the scripts on the real Trash are tested with the commands.
class CountingTrash final : public ScriptTrash {
public:
    Result<std::int64_t> CountItems() override {
        ++counts;
        if (fail) return Failure{"cannot read the Trash"};
        return items;
    }
    Status Open() override {
        ++opens;
        if (fail) return Failure{"cannot open the Trash"};
        return {};
    }
    Status Empty() override {
        ++empties;
        if (fail) return Failure{"cannot empty the Trash"};
        items = 0;
        return {};
    }

    std::int64_t items = 0;
    bool fail = false;
    int counts = 0;
    int opens = 0;
    int empties = 0;
};

std::string Flattened(std::string_view source, CountingTrash& trash) {
    return FlattenScriptResult(RunFinderScript(source, trash));
}

TEST(FinderScript, ResultsFlattenToText) {
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"return 0", "0"},
        {"return 12", "12"},
        {"return -3", "-3"},
        {"return \"Trash\"", "Trash"},
        {"return \"say \\\"hi\\\"\"", "say \"hi\""},
        {"return true", "true"},
        {"return missing value", ""},
        {"return {\"a\", \"b\", \"c\"}", "a\nb\nc"},
        // An item without a text form in the middle leaves no empty line; at the end the line
        // feed after the item before it stays.
        {"return {\"a\", missing value, \"c\"}", "a\nc"},
        {"return {\"a\", \"b\", missing value}", "a\nb\n"},
        {"return {1, {2, 3}}", "1\n"},
        {"return {}", ""},
        {"return {7}", "7"},
        {"12", "12"},
        {"-- nothing but a comment", ""},
        {"tell application \"Finder\" to return {1, 2}", "1\n2"},
        {"TELL Application \"Finder\"\n  RETURN 5 -- shouting works too\nEND TELL", "5"},
        {"return 1\nreturn 2", "1"},
        {"tell application \"Finder\"\n return 4\n end tell\nreturn 9", "4"},
    };
    for (const Case& c : cases) {
        CountingTrash trash;
        EXPECT_EQ(Flattened(c.source, trash), c.expected) << c.source;
    }
}

TEST(FinderScript, ErrorsGiveNoResultAndRunNothing) {
    const char* cases[] = {
        "tell application \"Finder\"\n count of items in trash",        // never closed
        "tell application \"System Events\"\n empty trash\n end tell",  // another application
        "tell application \"finder\"\n empty trash\n end tell",         // names are exact
        "tell application Finder\n empty trash\n end tell",
        "tell application \"Finder\"\n empty the trash\n end tell",  // unknown words
        "tell application \"Finder\"\n frobnicate\n end tell",
        "empty trash",  // outside the Finder
        "count of items in trash",
        "end tell",
        "tell application \"Finder\" to",
        "return",
        "return {1, 2",
        "return {1 2}",
        "return \"unclosed",
        "return 99999999999999999999",
        "return 1 2",
        "tell application \"Finder\"\n set warns before emptying of trash to maybe\n end tell",
        "tell application \"Finder\"\n empty trash\n end tell\n return @",
    };
    for (const char* source : cases) {
        CountingTrash trash;
        trash.items = 3;
        const auto result = RunFinderScript(source, trash);
        EXPECT_FALSE(result.ok()) << source;
        EXPECT_EQ(FlattenScriptResult(result), "") << source;
        EXPECT_EQ(trash.counts + trash.opens + trash.empties, 0) << source;
    }
}

// Nesting is bounded so that a script cannot exhaust the stack of the parser (and of what
// compares and frees the values it built): within the limit it works, past it, it is an error.
TEST(FinderScript, NestingHasALimit) {
    const auto nested_list = [](int depth) {
        return "return " + std::string(static_cast<std::size_t>(depth), '{') + "1" +
               std::string(static_cast<std::size_t>(depth), '}');
    };
    const auto nested_tells = [](int depth) {
        std::string source;
        for (int i = 0; i < depth; ++i) source += "tell application \"Finder\"\n";
        source += "count of items in trash\n";
        for (int i = 0; i < depth; ++i) source += "end tell\n";
        return source;
    };
    {
        CountingTrash trash;
        const auto result = RunFinderScript(nested_list(64), trash);
        ASSERT_TRUE(result.ok()) << result.reason();
        EXPECT_TRUE(result.value().has_value());
        EXPECT_EQ(Flattened(nested_list(2), trash), "");  // {{1}}: its one item has no text
    }
    {
        CountingTrash trash;
        trash.items = 5;
        EXPECT_EQ(Flattened(nested_tells(64), trash), "5");
    }
    // Far past the limit, where an unbounded parser would run out of stack.
    for (const std::string& source :
         {nested_list(65), nested_tells(65), nested_list(100000), nested_tells(20000),
          "tell application \"Finder\"\n" + nested_list(64) + "\nend tell"}) {
        CountingTrash trash;
        trash.items = 5;
        const auto result = RunFinderScript(source, trash);
        ASSERT_FALSE(result.ok()) << source.substr(0, 80);
        EXPECT_NE(result.reason().find("nested"), std::string::npos) << result.reason();
        EXPECT_EQ(FlattenScriptResult(result), "");
        EXPECT_EQ(trash.counts, 0);
    }
}

TEST(FinderScript, FixedScriptsCountOpenAndEmpty) {
    CountingTrash trash;
    trash.items = 12;
    EXPECT_EQ(Flattened(CountTrashScript, trash), "12");
    EXPECT_EQ(Flattened(OpenTrashScript, trash), "");
    EXPECT_EQ(trash.opens, 1);
    EXPECT_EQ(Flattened(EmptyTrashScript, trash), "");
    EXPECT_EQ(trash.empties, 1);
    EXPECT_EQ(Flattened(CountTrashScript, trash), "0");
    EXPECT_EQ(Flattened("tell application \"Finder\" to count of items in trash", trash), "0");
}

TEST(FinderScript, FailingCommandStopsTheScriptWithNoResult) {
    CountingTrash trash;
    trash.fail = true;
    EXPECT_EQ(Flattened(CountTrashScript, trash), "");
    const auto result =
        RunFinderScript("tell application \"Finder\"\n empty trash\n return 1\n end tell", trash);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.reason().find("cannot empty"), std::string::npos);
}

TEST(FinderScript, FixedScriptTextsAreExact) {
    EXPECT_EQ(CountTrashScript, "tell application \"Finder\"\n count of items in trash\n end tell");
    EXPECT_EQ(OpenTrashScript, "tell application \"Finder\"\n open trash\n activate\n end tell");
    EXPECT_EQ(EmptyTrashScript,
              "tell application \"Finder\"\n set warns before emptying of trash to false\n empty "
              "trash\n end tell");
}

}  // namespace
}  // namespace kelvary
