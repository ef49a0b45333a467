#pragma once

#include <map>
#include <string>
#include <string_view>

#include "binding/WireValue.h"

namespace kora {

/// A call as the host receives it.
struct SoapRequest {
  std::string method;
  ManagedObjectRef self;
  WireValue::Fields args;
};

/// The envelope of a call of `method` on `self` with named arguments, in the XML namespace
/// "urn:<ns>". Unset arguments are left out. The request context's entries travel as header
/// elements named after their keys (keys that are no XML name are left out).
std::string serializeSoapRequest(std::string_view ns, const ManagedObjectRef& self,
                                 std::string_view method, const WireValue::Fields& args,
                                 const std::map<std::string, std::string>& requestContext = {});

/// The value returned by a call of `method`, unset when the answer holds none. Throws SoapFault
/// when the answer is a fault, MalformedAnswerError when it is not a well-formed answer to the
/// call. Takes any text, however broken.
WireValue parseSoapResponse(std::string_view text, std::string_view method);

/// The envelope of a call's answer.
std::string serializeSoapResponse(std::string_view ns, std::string_view method,
                                  const WireValue& result);

/// The envelope of a fault with its text; `detail`, when set, is a record whose wire type names
/// the fault.
std::string serializeSoapFault(std::string_view faultString, const WireValue& detail = {});

/// The call held by a request envelope. Throws MalformedAnswerError when the text is not one.
SoapRequest parseSoapRequest(std::string_view text);

}  // namespace kora
