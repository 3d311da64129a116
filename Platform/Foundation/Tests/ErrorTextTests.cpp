/*
 * Checks that an exception pointer becomes readable text: a standard exception gives its own
 * message, while a thrown int or a null pointer gives the fallback.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Platform/Foundation/ErrorText.hpp"

TEST(ErrorText, StandardExceptionsGiveTheirMessageAndAnythingElseTheFallback) {
    EXPECT_EQ(platform::errorText(std::make_exception_ptr(std::runtime_error("disk full"))), "disk full");
    EXPECT_EQ(platform::errorText(std::make_exception_ptr(42)), "unknown error");
    EXPECT_EQ(platform::errorText(nullptr), "unknown error");
    EXPECT_EQ(platform::errorText(nullptr, "Unknown error"), "Unknown error");
}
