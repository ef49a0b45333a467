// The list feed from any bytes: the list document and the update-time reply are parsed alike,
// then readied for the checks with their indexes, as an install does. The install's parse adds
// members to entries as they end; readying it must give what readying a plain parse gives.
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "hcl/HclDocument.h"
#include "hcl/HclSnapshot.h"

namespace {

std::optional<boost::json::value> parse(const std::uint8_t* data, std::size_t size,
                                        kora::HclParseMode mode) {
  try {
    kora::HclDocumentParser parser(size, mode);
    // Two pieces, as a download delivers it in blocks.
    parser.write(reinterpret_cast<const char*>(data), size / 2);
    parser.write(reinterpret_cast<const char*>(data) + size / 2, size - size / 2);
    return parser.finish();
  } catch (const kora::HclFormatError&) {
    return std::nullopt;
  }
}

// The readied document's text, or the refusal's message.
std::string readied(boost::json::value document) {
  try {
    kora::prepareHclDocument(document, true, true);
    return boost::json::serialize(document);
  } catch (const kora::HclFormatError& e) {
    return std::string("refused: ") + e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<boost::json::value> document = parse(data, size, kora::HclParseMode::plain);
  std::optional<boost::json::value> forInstall = parse(data, size, kora::HclParseMode::install);
  if (document.has_value() != forInstall.has_value()) std::abort();
  if (!document) return 0;
  if (readied(*document) != readied(*forInstall)) std::abort();
  try {
    kora::getDocumentUpdateTime(*document);
  } catch (const kora::HclFormatError&) {
  }
  try {
    kora::buildHclSnapshot(std::move(*forInstall), true);
  } catch (const kora::HclFormatError&) {
  }
  return 0;
}
