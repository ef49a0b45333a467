/*
 * Keeps process-wide tables of documentation facts, keyed by a pair of type name and member name.
 * The declaration functions fill them and the readers look them up, turning an unknown key into
 * nullopt or false. JavaDocs, Internal, DpInternalSdk and Privilege check the environment switch
 * before storing, while addExtraFault and the two collectors take what they are given. Served
 * properties live in PropertyAnnotationMarkerCollector, which getDocs reads back to fill the
 * placeholders of one text. Nothing here locks the tables, so callers must keep declarations and
 * reads on different threads from overlapping.
 */
#include "model/asyncQuillEmitterLib.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "support/Log.h"

namespace kora::asyncQuillEmitterLib {

namespace {

using Key = std::pair<std::string, std::string>;

// Copies both views, so a stored key does not depend on the caller's text staying alive.
Key keyOf(std::string_view typ, std::string_view prop) {
  return {std::string(typ), std::string(prop)};
}

struct Tables {
  std::map<Key, JavaDocsEntry> docs;
  std::set<Key> internal;
  std::set<Key> dpInternalSdk;
  std::map<Key, PrivilegeInfo> privileges;
};

Tables& tables() {
  // A function-local static is built on the first call, so declarations made during static
  // initialization of other source files find the tables ready in whatever order those files
  // start.
  static Tables instance;
  return instance;
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  auto first = text.find_first_not_of(kSpace);
  // Blank text ends here; going on would call substr with npos as its start, which throws.
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  // For "  ab " first is 2 and last is 3, so the length is 3 - 2 + 1 = 2.
  return std::string(text.substr(first, last - first + 1));
}

// The properties of `objType` whose serving method is public, as HTML list items.
std::string propertyList(std::string_view objType) {
  std::string out;
  auto all = PropertyAnnotationMarkerCollector::all();
  auto type = all.find(std::string(objType));
  if (type == all.end()) return out;
  for (const auto& [name, marker] : type->second) {  // a std::map: sorted by name
    // The internal mark is looked up under the serving method, not under the property's own name,
    // so marking the getter hides the property.
    if (isInternal(marker.targetType, marker.targetGetter)) continue;
    if (!out.empty()) out += '\n';
    out += "<li>" + name + "</li>";
  }
  return out;
}

void replaceAll(std::string& text, std::string_view placeholder, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement that contains the placeholder is
  // not expanded again and the loop ends.
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + with.size()))
    text.replace(at, placeholder.size(), with);
}

}  // namespace

// Only the variable's presence counts, so "0" enables the emitter too. It is read on each call,
// not cached.
bool QuillEmitterEnabled() { return std::getenv("KORA_ZOMA_QUILL_EMITTER") != nullptr; }

void JavaDocs(std::string_view parent, std::string_view member, std::string_view docs) {
  // Replaces the main text only; "@throws" lines added earlier under the same key survive.
  if (QuillEmitterEnabled()) tables().docs[keyOf(parent, member)].main = trimmed(docs);
}

void Internal(std::string_view parent, std::string_view member) {
  if (QuillEmitterEnabled()) tables().internal.insert(keyOf(parent, member));
}

void DpInternalSdk(std::string_view parent, std::string_view member) {
  if (QuillEmitterEnabled()) tables().dpInternalSdk.insert(keyOf(parent, member));
}

void Privilege(std::string_view parent, std::string_view member, std::string_view privId) {
  // A later call for the same member replaces the entry instead of adding to its list, and an
  // empty privId leaves an earlier entry as it was.
  if (QuillEmitterEnabled() && !privId.empty())
    tables().privileges[keyOf(parent, member)] = {std::string(parent), {std::string(privId)}};
}

void EnumValueVersions(std::string_view parent, std::map<std::string, std::string> values,
                       std::string_view lowerVersionFallback) {
  logger().debug("fall back version value {} for quill {}", lowerVersionFallback, parent);
  EnumValueVersionCollector::record(parent, std::move(values), lowerVersionFallback);
}

void Property(std::string_view parent, std::string_view method, std::string_view objType,
              std::string_view objProp, std::optional<std::vector<std::string>> requiredParams) {
  // The marker is filed under the property and names its method; propertyList follows that link to
  // the method's internal mark.
  PropertyAnnotationMarkerCollector::record(
      objType, objProp, {std::string(parent), std::string(method), std::move(requiredParams)});
}

void NotSupportedOnHost(std::string_view parent, std::string_view member) {
  addExtraFault(parent, member, "NotSupported", "if run directly on an Tovra Server host.");
}

std::optional<std::string> getDocs(std::string_view typ, std::string_view prop) {
  auto it = tables().docs.find(keyOf(typ, prop));
  if (it == tables().docs.end()) return std::nullopt;
  JavaDocsEntry& entry = it->second;
  // The expansion changes the stored entry, so the first read fixes the lists. Properties and
  // internal marks must be declared before it to have an effect.
  if (typ == "tal.KoraMassCollectorSpec" && prop == "properties") {
    replaceAll(entry.main, "[[ClusterComputeResourceProperties]]",
               propertyList("tal.ComputeResource"));
    replaceAll(entry.main, "[[HostSystemProperties]]", propertyList("tal.HostSystem"));
  }
  // Lines "A" and "B" give "\nA\nB\n"; without extra lines the frame alone, "\n\n", is inserted.
  std::string extra = "\n";
  for (std::size_t i = 0; i < entry.extraLines.size(); ++i)
    extra += (i ? "\n" : "") + entry.extraLines[i];
  extra += "\n";
  // Works on a copy, so repeated reads do not pile up the extra lines in the table.
  std::string text = entry.main;
  auto throws = text.find("@throws");
  text.insert(throws == std::string::npos ? text.size() : throws, extra);
  return text;
}

void addExtraFault(std::string_view typ, std::string_view prop, std::string_view faultName,
                   std::string_view faultReason) {
  // The index operator creates the entry when there is none, so a member without main text still
  // gets documentation made of its faults.
  tables().docs[keyOf(typ, prop)].extraLines.push_back("@throws " + std::string(faultName) + " " +
                                                       std::string(faultReason));
}

bool isInternal(std::string_view typ, std::string_view prop) {
  return tables().internal.count(keyOf(typ, prop)) != 0;
}

bool isDpInternalSdk(std::string_view typ, std::string_view prop) {
  return tables().dpInternalSdk.count(keyOf(typ, prop)) != 0;
}

std::optional<std::vector<std::string>> getPrivileges(std::string_view typ, std::string_view prop) {
  if (auto info = getPrivilegeInfo(typ, prop)) return info->privileges;
  return std::nullopt;
}

std::optional<PrivilegeInfo> getPrivilegeInfo(std::string_view typ, std::string_view prop) {
  auto it = tables().privileges.find(keyOf(typ, prop));
  if (it == tables().privileges.end()) return std::nullopt;
  return it->second;
}

std::optional<PropertyMarker> getProperty(std::string_view objType, std::string_view objProp) {
  return PropertyAnnotationMarkerCollector::get(objType, objProp);
}

std::map<std::string, std::map<std::string, PropertyMarker>> getAllProperties() {
  return PropertyAnnotationMarkerCollector::all();
}

}  // namespace kora::asyncQuillEmitterLib
