/*
 * Keeps one two-level map, object type to property to marker, that the static methods share;
 * lookups hand out copies, so callers cannot change the stored markers.
 */
#include "model/PropertyAnnotationMarkerCollector.h"

namespace kora {

namespace {

// Being a function-local static, the map is built on first use and can be filled from other files'
// static initializers.
std::map<std::string, std::map<std::string, PropertyMarker>>& markers() {
  static std::map<std::string, std::map<std::string, PropertyMarker>> instance;
  return instance;
}

}  // namespace

void PropertyAnnotationMarkerCollector::record(std::string_view objType, std::string_view objProp,
                                               PropertyMarker marker) {
  markers()[std::string(objType)].insert_or_assign(std::string(objProp), std::move(marker));
}

std::optional<PropertyMarker> PropertyAnnotationMarkerCollector::get(std::string_view objType,
                                                                     std::string_view objProp) {
  // Uses find because operator[] would add an empty entry for an unknown type.
  auto type = markers().find(std::string(objType));
  if (type == markers().end()) return std::nullopt;
  auto property = type->second.find(std::string(objProp));
  if (property == type->second.end()) return std::nullopt;
  return property->second;
}

std::map<std::string, std::map<std::string, PropertyMarker>>
PropertyAnnotationMarkerCollector::all() {
  return markers();
}

}  // namespace kora
