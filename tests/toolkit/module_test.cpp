#include "toolkit/module.h"

#include <gtest/gtest.h>

#include "toolkit/http_module.h"

namespace kelvary {
namespace {

// A module that is not installed fails with its full path, so the line the program writes tells
// the user which file is missing; it is looked for once and fails the same way again.
TEST(Module, AMissingModuleIsAFailureNamingItsFile) {
    const std::string path = ModulePath("no-such-module.so");
    EXPECT_EQ(path.find('/'), 0u) << path;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Result<void*> entry = ModuleEntry("no-such-module.so", "anything");
        ASSERT_FALSE(entry.ok());
        EXPECT_NE(entry.reason().find(path), std::string::npos) << entry.reason();
    }
}

// A module of another version that lacks the entry asked for is a failure naming the entry.
TEST(Module, AnInstalledModuleHandsOutTheEntryItHas) {
    EXPECT_TRUE(ModuleEntry(kHttpModuleFile, kHttpModuleEntry).ok());
    const Result<void*> missing = ModuleEntry(kHttpModuleFile, "kelvary_no_such_entry");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.reason().find("kelvary_no_such_entry"), std::string::npos)
        << missing.reason();
}

}  // namespace
}  // namespace kelvary
