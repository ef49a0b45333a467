#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kora {

/// The method that serves a property of an object type.
struct PropertyMarker {
  std::string targetType;    // the managed type
  std::string targetGetter;  // the method's name
  std::optional<std::vector<std::string>> requiredParams;
};

/// Process-wide: per object type, which method serves each of its properties. Filled while the
/// declaring components load, read by the documentation emitter afterwards.
class PropertyAnnotationMarkerCollector {
 public:
  /// A later record for the same object type and property replaces the earlier one.
  static void record(std::string_view objType, std::string_view objProp, PropertyMarker marker);
  static std::optional<PropertyMarker> get(std::string_view objType, std::string_view objProp);
  static std::map<std::string, std::map<std::string, PropertyMarker>> all();
};

}  // namespace kora
