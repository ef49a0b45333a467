/*
 * Builds KoraFault records whose texts come from the fault catalog. Both generators convert the
 * JSON arguments for the catalog lookup and hand the same JSON to message(), which stores them as
 * typed values beside the key and text. GenerateFault yields one message, GenerateFaultEx one per
 * key.
 */
#include "hcl/KoraFault.h"

#include <boost/json/serialize.hpp>
#include <cstdint>
#include <limits>

#include "support/Errors.h"
#include "support/L10N.h"

namespace kora {

KORA_RECORD_DEFINE(KoraFault, KORA_FAULT_FIELDS);

namespace {

Value anyValue(const boost::json::value& json) {
  switch (json.kind()) {
    case boost::json::kind::null:
      return Value();
    case boost::json::kind::bool_:
      return json.get_bool();
    case boost::json::kind::int64:
      return json.get_int64();
    case boost::json::kind::uint64:
      // The signed maximum 9223372036854775807 stays a number; 9223372036854775808 is kept as its
      // JSON text, because the cast would change its value.
      if (json.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(json.get_uint64());
      return boost::json::serialize(json);
    case boost::json::kind::double_:
      return json.get_double();
    case boost::json::kind::string:
      return std::string(json.get_string());
    // Arrays and objects end up here and are carried as JSON text, such as [1,2].
    default:
      return boost::json::serialize(json);
  }
}

LocalizableMessage message(const std::string& key, std::string text,
                           const boost::json::object& args) {
  LocalizableMessage out;
  out.key = key;
  out.message = std::move(text);
  for (const auto& arg : args) {
    KeyAnyValue pair;
    pair.key = std::string(arg.key());
    pair.value = anyValue(arg.value());
    out.arg.push_back(std::move(pair));
  }
  return out;
}

}  // namespace

KoraFault GenerateFault(const std::optional<std::string>& locale, const std::string& key,
                        const boost::json::object& args) {
  const MessageArgs filled = messageArgsFromJson(args);
  std::string text = errorHandler::GetLocalizedFaultMessage(locale, key, filled);
  KoraFault fault;
  // An absent locale counts as the default one, so a second lookup is made only for another
  // locale. The text has to be copied here, before it is moved into the message below.
  fault.msg =
      locale.value_or(std::string(DEFAULT_LOCALE)) == DEFAULT_LOCALE
          ? text
          : errorHandler::GetLocalizedFaultMessage(std::string(DEFAULT_LOCALE), key, filled);
  fault.faultMessage.push_back(message(key, std::move(text), args));
  return fault;
}

KoraFault GenerateFaultEx(const std::optional<std::string>& locale,
                          const std::vector<std::pair<std::string, boost::json::value>>& keyArgs,
                          bool includeDefaultMsg) {
  if (keyArgs.empty()) throw KoraError("GenerateFaultEx needs at least one message key");
  static const boost::json::object kNoArgs;
  KoraFault fault;
  for (const auto& [key, given] : keyArgs) {
    // A string bypasses the catalog, and its message carries no arguments.
    if (const auto* text = given.if_string()) {
      fault.faultMessage.push_back(message(key, std::string(*text), kNoArgs));
      continue;
    }
    std::optional<std::string> defaultText;
    const boost::json::value* args = &given;
    // With the flag, {"msg":"Disk lost","args":{"id":7}} gives the fallback text "Disk lost" and
    // the argument id = 7. Without it, the whole object is the arguments, named msg and args.
    if (includeDefaultMsg && given.is_object()) {
      const boost::json::object& withDefault = given.get_object();
      if (const auto* msg = withDefault.if_contains("msg"); msg && msg->is_string())
        defaultText = std::string(msg->get_string());
      args = withDefault.if_contains("args");
    }
    // A missing "args", or a value that is not an object, becomes the empty argument list.
    const boost::json::object& argObject = args && args->is_object() ? args->get_object() : kNoArgs;
    fault.faultMessage.push_back(
        message(key,
                errorHandler::GetLocalizedFaultMessage(locale, key, messageArgsFromJson(argObject),
                                                       defaultText),
                argObject));
  }
  // Keys were required above, so front() exists. This text is in the requested locale, unlike the
  // default-locale msg of GenerateFault.
  fault.msg = fault.faultMessage.front().message;
  return fault;
}

}  // namespace kora
