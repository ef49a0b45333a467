#include <gtest/gtest.h>

#include "fakes/ExpectThrowMessage.h"
#include "support/Errors.h"
#include "support/Quib.h"

namespace kora {
namespace {

TEST(QuibTest, DefaultTreeFailsEveryRead) {
  EXPECT_THROW(quib()->listChildren("/storage/scsifw/devices/"), KoraError);
  test::expectThrowMessage<KoraError>(
      [] { quib()->get("/system/version"); },
      "Cannot read /system/version: the kernel information tree exists only on a Tovra host");
}

}  // namespace
}  // namespace kora
