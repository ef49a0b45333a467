// The list feed from any bytes: the list document and the update-time reply are parsed alike,
// then readied for the checks with their indexes, as an install does.
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>

#include "hcl/HclDocument.h"
#include "hcl/HclSnapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  boost::json::value document;
  try {
    kora::HclDocumentParser parser(size);
    // Two pieces, as a download delivers it in blocks.
    parser.write(reinterpret_cast<const char*>(data), size / 2);
    parser.write(reinterpret_cast<const char*>(data) + size / 2, size - size / 2);
    document = parser.finish();
  } catch (const kora::HclFormatError&) {
    return 0;
  }
  try {
    kora::getDocumentUpdateTime(document);
  } catch (const kora::HclFormatError&) {
  }
  try {
    kora::buildHclSnapshot(std::move(document), true);
  } catch (const kora::HclFormatError&) {
  }
  return 0;
}
