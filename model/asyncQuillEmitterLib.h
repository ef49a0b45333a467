#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/EnumValueVersionCollector.h"
#include "model/PropertyAnnotationMarkerCollector.h"

// Side tables the API documentation emitter reads: documentation texts, internal and partner-SDK
// markers, privileges and the properties a method serves, keyed by dotted type name and member
// name. Texts, markers and privileges are kept only when "KORA_ZOMA_QUILL_EMITTER" is set, so
// a process that emits no documentation carries none of them.

// The operations live in their own namespace: their names (Property among them) would otherwise
// hide the binding's types of the same name.
namespace kora::asyncQuillEmitterLib {

/// The member key that stands for a type's own declaration.
inline constexpr std::string_view kTypeEntry = "";

/// Whether the documentation emitter runs in this process ("KORA_ZOMA_QUILL_EMITTER" is set).
bool QuillEmitterEnabled();

struct JavaDocsEntry {
  std::string main;
  std::vector<std::string> extraLines;  // each "@throws " + fault + " " + reason
};

struct PrivilegeInfo {
  std::string entity;
  std::vector<std::string> privileges;
};

// Declaration operations, applied to the declaration of `member` of type `parent`.
void JavaDocs(std::string_view parent, std::string_view member, std::string_view docs);
void Internal(std::string_view parent, std::string_view member = kTypeEntry);
void DpInternalSdk(std::string_view parent, std::string_view member = kTypeEntry);
/// Records that the caller needs `privId` on `parent` for `member`.
void Privilege(std::string_view parent, std::string_view member, std::string_view privId);
void EnumValueVersions(std::string_view parent, std::map<std::string, std::string> values,
                       std::string_view lowerVersionFallback);
/// Records that property `objProp` of `objType` is served by method `method` of `parent`.
void Property(std::string_view parent, std::string_view method, std::string_view objType,
              std::string_view objProp,
              std::optional<std::vector<std::string>> requiredParams = std::nullopt);
void NotSupportedOnHost(std::string_view parent, std::string_view member = kTypeEntry);

// Readers; an unknown key answers none or false.
/// The entry's text with its extra "@throws" lines framed by line breaks, put before the first
/// "@throws" of the main text or after it.
std::optional<std::string> getDocs(std::string_view typ, std::string_view prop = kTypeEntry);
void addExtraFault(std::string_view typ, std::string_view prop, std::string_view faultName,
                   std::string_view faultReason = "");
bool isInternal(std::string_view typ, std::string_view prop = kTypeEntry);
bool isDpInternalSdk(std::string_view typ, std::string_view prop = kTypeEntry);
std::optional<std::vector<std::string>> getPrivileges(std::string_view typ,
                                                      std::string_view prop = kTypeEntry);
std::optional<PrivilegeInfo> getPrivilegeInfo(std::string_view typ,
                                              std::string_view prop = kTypeEntry);
std::optional<PropertyMarker> getProperty(std::string_view objType, std::string_view objProp);
std::map<std::string, std::map<std::string, PropertyMarker>> getAllProperties();

}  // namespace kora::asyncQuillEmitterLib
