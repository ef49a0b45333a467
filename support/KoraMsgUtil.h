#pragma once

#include <boost/json/object.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/L10N.h"

namespace kora {

/// Message ids under "com.harnel.kora" and the health texts looked up by them.
class KoraMsgUtil {
 public:
  static constexpr std::string_view kMsgIdPrefix = "com.harnel.kora";
  /// The locale for which descriptions answer the message id itself.
  static constexpr std::string_view kNoLocale = "no_locale";

  /// `key` when it already starts with the prefix, else "com.harnel.kora." + `key`.
  static std::string getMsgId(std::string_view key);
  /// The provider's text for the message id of `key` (the id itself for "no_locale").
  static std::string getDesc(std::string_view key, TextProvider& provider,
                             const std::optional<std::string>& locale);
  /// The provider's text for the message id of `key` with ".short" appended (unless it already
  /// ends with "short").
  static std::string getShortDesc(std::string_view key, TextProvider& provider,
                                  const std::optional<std::string>& locale);
  /// "com.harnel.kora.health.test." + `key` lower-cased.
  static std::string getHealthTestId(std::string_view key);
  static std::string getHealthDesc(std::string_view key, TextProvider& provider,
                                   const std::optional<std::string>& locale);
  static std::string getHealthShortDesc(std::string_view key, TextProvider& provider,
                                        const std::optional<std::string>& locale);
  /// The id of a data-protection health test; none unless the data-protection switch is on.
  static std::optional<std::string> getDpHealthTestId(std::string_view key);

  /// Texts of one provider (see KoraTextProviders) in one locale.
  KoraMsgUtil(std::optional<std::string> locale, std::string providerName,
              std::optional<std::filesystem::path> resourcePath = std::nullopt);

  std::string desc(std::string_view key) const;
  std::string shortDesc(std::string_view key) const;
  std::string healthDesc(std::string_view key) const;
  std::string healthShortDesc(std::string_view key) const;
  /// Fetches the provider again and reloads its catalogs.
  void reloadProvider();
  /// The provider's text for `key` with `args` filled in; with `disableLocalize` the key itself,
  /// followed by "|" and the arguments as JSON when there are any.
  std::string get_text(std::string_view key, const boost::json::object& args = {},
                       bool disableLocalize = false) const;

  const std::optional<std::string>& locale() const { return locale_; }
  TextProvider& provider() const { return *provider_; }

 private:
  std::optional<std::string> locale_;
  std::string providerName_;
  std::optional<std::filesystem::path> resourcePath_;
  std::shared_ptr<TextProvider> provider_;
};

}  // namespace kora
