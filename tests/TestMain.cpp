/*
 * Sets up logging before GoogleTest runs the tests, and returns their result.
 */
#include <gtest/gtest.h>

#include "support/Log.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  kora::setupLogging();
  return RUN_ALL_TESTS();
}
