#pragma once

#include <gtest/gtest.h>

#include <string>

/// Expects `statement` to throw `exception` whose message is exactly `message`.
#define EXPECT_THROW_MESSAGE(statement, exception, message)        \
  do {                                                             \
    try {                                                          \
      statement;                                                   \
      ADD_FAILURE() << "no exception from: " #statement;           \
    } catch (const exception& thrown) {                            \
      EXPECT_EQ(std::string(thrown.what()), std::string(message)); \
    }                                                              \
  } while (0)
