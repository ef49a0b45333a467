/*
 * Keeps the policy in one atomic flag, so threads can read and change it without a lock.
 */
#include "support/SslMode.h"

#include <atomic>

namespace kora {

namespace {
std::atomic<bool> verify{true};
}

void SslMode::disableVerification() { verify = false; }
bool SslMode::verificationEnabled() { return verify; }
void SslMode::reset() { verify = true; }

}  // namespace kora
