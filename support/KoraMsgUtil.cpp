/*
 * Turns short keys into full message ids and fetches their texts from a TextProvider. The static
 * functions build on each other: the health variants put "health.test." before the lower-cased key
 * and pass it to the general ones, which add the prefix. An instance holds a locale and a provider
 * and hands both to the static functions.
 */
#include "support/KoraMsgUtil.h"

#include <boost/json/serialize.hpp>
#include <utility>

#include "support/KoraConfigUtil.h"
#include "support/KoraTextProviders.h"
#include "support/StringUtil.h"

namespace kora {
namespace {

// Expects the bare test name: "CPU_Load" becomes "health.test.cpu_load". A full message id passed
// here would end up with the prefix twice, since the result no longer starts with it.
std::string healthKey(std::string_view key) { return "health.test." + toLowerAscii(key); }

}  // namespace

std::string KoraMsgUtil::getMsgId(std::string_view key) {
  if (key.starts_with(kMsgIdPrefix)) return std::string(key);
  return std::string(kMsgIdPrefix) + "." + std::string(key);
}

std::string KoraMsgUtil::getDesc(std::string_view key, TextProvider& provider,
                                 const std::optional<std::string>& locale) {
  std::string id = getMsgId(key);
  // Answered without asking the provider. An unset locale does not match and goes on to the
  // provider as it is.
  if (locale == kNoLocale) return id;
  return provider.get_text(locale, id);
}

std::string KoraMsgUtil::getShortDesc(std::string_view key, TextProvider& provider,
                                      const std::optional<std::string>& locale) {
  std::string id = getMsgId(key);
  // "disk" leads to "com.harnel.kora.disk.short", while "disk.short" gets no second ending.
  if (!id.ends_with("short")) id += ".short";
  return provider.get_text(locale, id);
}

std::string KoraMsgUtil::getHealthTestId(std::string_view key) { return getMsgId(healthKey(key)); }

std::string KoraMsgUtil::getHealthDesc(std::string_view key, TextProvider& provider,
                                       const std::optional<std::string>& locale) {
  return getDesc(healthKey(key), provider, locale);
}

std::string KoraMsgUtil::getHealthShortDesc(std::string_view key, TextProvider& provider,
                                            const std::optional<std::string>& locale) {
  return getShortDesc(healthKey(key), provider, locale);
}

std::optional<std::string> KoraMsgUtil::getDpHealthTestId(std::string_view key) {
  // The switch is read on each call, so callers must expect nullopt each time. When it is on,
  // "Smart" gives "com.harnel.kora.health.test.dataprotection.smart".
  if (!DATA_PROTECTION_ENABLED()) return std::nullopt;
  return getHealthTestId("dataprotection." + toLowerAscii(key));
}

// The provider is looked up with the members, because the parameters have been moved from by then;
// provider_ must therefore stay declared after providerName_ and resourcePath_.
KoraMsgUtil::KoraMsgUtil(std::optional<std::string> locale, std::string providerName,
                         std::optional<std::filesystem::path> resourcePath)
    : locale_(std::move(locale)),
      providerName_(std::move(providerName)),
      resourcePath_(std::move(resourcePath)),
      provider_(KoraTextProviders::getProvider(providerName_, resourcePath_)) {}

std::string KoraMsgUtil::desc(std::string_view key) const {
  return getDesc(key, *provider_, locale_);
}

std::string KoraMsgUtil::shortDesc(std::string_view key) const {
  return getShortDesc(key, *provider_, locale_);
}

std::string KoraMsgUtil::healthDesc(std::string_view key) const {
  return getHealthDesc(key, *provider_, locale_);
}

std::string KoraMsgUtil::healthShortDesc(std::string_view key) const {
  return getHealthShortDesc(key, *provider_, locale_);
}

void KoraMsgUtil::reloadProvider() {
  // Drops this object's share of the earlier provider, so a reference taken from provider() before
  // must not be used after this call unless something else keeps that provider alive.
  provider_ = KoraTextProviders::getProvider(providerName_, resourcePath_);
  provider_->reload();
}

// The key is used as given, without the message id prefix. With localization disabled, the key
// "a.b" and the argument n = 3 give a.b|{"n":3}.
std::string KoraMsgUtil::get_text(std::string_view key, const boost::json::object& args,
                                  bool disableLocalize) const {
  if (disableLocalize) {
    if (args.empty()) return std::string(key);
    return std::string(key) + "|" + boost::json::serialize(args);
  }
  return provider_->get_text(locale_, key, args);
}

}  // namespace kora
