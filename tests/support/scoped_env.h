#pragma once
// One environment variable set or unset for the life of the object, then put back as it was.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace kelvary::testing {

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = getenv(name)) saved_ = old;
        if (value) {
            EXPECT_EQ(setenv(name, value->c_str(), 1), 0);
        } else {
            EXPECT_EQ(unsetenv(name), 0);
        }
    }
    ~ScopedEnv() {
        if (saved_) {
            (void)setenv(name_, saved_->c_str(), 1);
        } else {
            (void)unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

}  // namespace kelvary::testing
