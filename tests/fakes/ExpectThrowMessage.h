#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kora::test {

/// Runs `action` and checks that it throws `Error` with exactly `message`.
template <class Error>
void expectThrowMessage(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no failure, expected: " << message;
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), message);
  }
}

}  // namespace kora::test
