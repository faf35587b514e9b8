/*
 * Checks environment variables. set_env followed by get_env returns the exact bytes, an empty
 * value counts as set rather than missing, a 5000-byte value comes back whole, unset_env makes the
 * variable read as absent, and names that are empty or contain '=' are refused.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

namespace {

TEST(Environment, SetGetAndUnset) {
    const std::string name = "PLATFORM_TEST_ENV_A";
    platform::unset_env(name);
    EXPECT_FALSE(platform::get_env(name).has_value());

    // The cases cover non-ASCII bytes, an '=' inside the value and the empty value.
    const std::string values[] = {"plain", "\xD6\xD0\xCE\xC4 \xAC\xF3", "x=y", ""};
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        platform::set_env(name, value);
        const auto read = platform::get_env(name);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, value);  // an empty value is set, not missing
    }

    platform::unset_env(name);
    EXPECT_FALSE(platform::get_env(name).has_value());
}

TEST(Environment, LongValueIsReadWhole) {
    const std::string name = "PLATFORM_TEST_ENV_LONG";
    const std::string value(5000, 'v');
    platform::set_env(name, value);
    EXPECT_EQ(platform::get_env(name).value_or(""), value);
    platform::unset_env(name);
}

// An empty name and a name containing '=' are never stored, so get_env finds nothing under them.
TEST(Environment, InvalidNamesAreIgnored) {
    platform::set_env("", "x");
    EXPECT_FALSE(platform::get_env("").has_value());
    platform::set_env("PLATFORM=TEST", "x");
    EXPECT_FALSE(platform::get_env("PLATFORM=TEST").has_value());
}

}  // namespace
