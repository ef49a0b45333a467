#include "hcl/HclSnapshot.h"

#include "hcl/HclDocument.h"
#include "support/KoraConfigUtil.h"

namespace kora {

std::shared_ptr<const HclSnapshot> buildHclSnapshot(boost::json::value document, bool sanitize) {
  auto snapshot = std::make_shared<HclSnapshot>(std::move(document));
  prepareHclDocument(snapshot->document, sanitize, isKoraCpuCheckEnabled());
  return snapshot;
}

}  // namespace kora
