#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>

#include "support/Errors.h"

namespace kora {

/// A failure raised on purpose by a stress option; carries the option's value as its message.
class InjectedException : public KoraError {
 public:
  using KoraError::KoraError;
};

/// Process-wide store of test overrides read from a JSON file ("stress.json" in a debug run).
/// Readers fall back to normal behaviour when a key is absent. Holds no lock: writers run before
/// readers start.
class KoraHealthStressOptions {
 public:
  /// Merges the members of the JSON object in the file into the options and remembers the name.
  /// Never fails: an unusable file is logged and the options keep their values.
  static void load(const std::string& fileName);

  /// Writes all options as one JSON object to the file, or to the file last loaded.
  /// Throws KoraError when no name is known or the file cannot be written.
  static void save(const std::optional<std::string>& fileName = std::nullopt);

  /// The key's value, or nullopt when the key is not set (a key set to null gives a null value).
  static std::optional<boost::json::value> get(const std::string& key);

  static void set(const std::string& key, boost::json::value value);

  /// Back to the two defaults; forgets nothing about the last loaded file name.
  static void reset();

  /// Throws InjectedException with the key's value when it is present and not empty, false or 0.
  static void raiseExceptionWhen(const std::string& key);

  static const boost::json::object& defaults();
  static const boost::json::object& options();
  static const std::optional<std::string>& loadedFrom();

  /// Truth of a JSON value as the options' readers test it: null, false, 0, "" and empty
  /// containers are false.
  static bool isTruthy(const boost::json::value& value);
};

}  // namespace kora
