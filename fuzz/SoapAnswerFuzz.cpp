// A host's SOAP answers, and the calls the simulated host reads, from any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "binding/BindingErrors.h"
#include "binding/SoapEnvelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    kora::parseSoapResponse(text, "RetrievePropertiesEx");
  } catch (const kora::BindingError&) {
  }
  try {
    kora::parseSoapRequest(text);
  } catch (const kora::BindingError&) {
  }
  return 0;
}
