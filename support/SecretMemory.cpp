#include "support/SecretMemory.h"

#include <openssl/crypto.h>
#include <sys/prctl.h>

#include "support/Log.h"

namespace kora {

void GuardHeldSecrets() {
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
    logger().warn("Cannot keep the password out of core dumps");
}

void WipeSecret(std::string& secret) {
  OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
  secret.shrink_to_fit();
}

void WipeSecret(std::optional<std::string>& secret) {
  if (secret) WipeSecret(*secret);
  secret.reset();
}

}  // namespace kora
