/*
 * Turns parser events into values on a stack and, in install mode, appends missing members to
 * device entries just before each entry is closed. A frame for each open container records where
 * the parse stands: childFrame derives it from the parent frame and the last key, on_key marks the
 * members seen, and on_object_end has completeEntry add the rest. In plain mode neither frames nor
 * keys are kept. The counting resource beneath the stack tracks its working memory.
 */
#include "hcl/HclDocumentBuilder.h"

#include <new>
#include <string_view>

namespace kora {

namespace {

// The members an install adds when absent, in the order it adds them: the ids, then these two.
// Bit i of Frame::seen stands for member i.
constexpr std::size_t kReleases = kHclIdMembers.size();
// With four ids, `releases` is bit 4 and `type` bit 5; the six bits fit the eight of Frame::seen,
// which limits how far this list can grow.
constexpr std::size_t kType = kReleases + 1;
constexpr std::size_t kAddedMembers = kType + 1;

std::string_view addedMember(std::size_t member) {
  if (member < kHclIdMembers.size()) return kHclIdMembers[member];
  return member == kReleases ? "releases" : "type";
}

// Longer keys decide nothing.
constexpr std::size_t kLongestKey = 15;

}  // namespace

// Boost.JSON may give back a block with another alignment than it asked for it with (a
// string's characters); both are at most the default one, which plain new serves.
void* HclCountingResource::do_allocate(std::size_t bytes, std::size_t align) {
  void* memory = align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__
                     ? ::operator new(bytes)
                     : ::operator new(bytes, std::align_val_t(align));
  // Counted only once the allocation has succeeded, so a throwing new leaves the total right.
  taken_ += bytes;
  return memory;
}

void HclCountingResource::do_deallocate(void* p, std::size_t bytes, std::size_t align) {
  // Must make the same choice as do_allocate, since aligned and plain forms of new and delete may
  // not be mixed.
  if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    ::operator delete(p);
  } else {
    ::operator delete(p, std::align_val_t(align));
  }
  taken_ -= bytes;
}

// Only the path top object, `data`, section array, entry object leads to an entry; a "controller"
// array elsewhere gets `other`, and so does whatever lies inside it. Elements of a section are
// judged by the parent alone, as no key precedes them.
HclDocumentBuilder::Frame HclDocumentBuilder::childFrame(bool isObject) const {
  if (frames_.empty()) return {isObject ? Role::top : Role::other, 0, 0};
  const Frame& parent = frames_.back();
  auto keyIs = [&](std::string_view key) { return !keyTooLong_ && key_ == key; };
  if (parent.role == Role::top && isObject && keyIs("data")) return {Role::data, 0, 0};
  if (parent.role == Role::data && !isObject) {
    for (std::size_t i = 0; i < kHclDeviceSections.size(); ++i) {
      if (keyIs(kHclDeviceSections[i].name)) {
        return {Role::section, static_cast<std::uint8_t>(i), 0};
      }
    }
  }
  if (parent.role == Role::section && isObject) return {Role::entry, parent.section, 0};
  return {Role::other, 0, 0};
}

bool HclDocumentBuilder::on_object_begin(boost::system::error_code&) {
  if (mode_ == HclParseMode::install) frames_.push_back(childFrame(true));
  return true;
}

bool HclDocumentBuilder::on_array_begin(boost::system::error_code&) {
  if (mode_ == HclParseMode::install) frames_.push_back(childFrame(false));
  return true;
}

bool HclDocumentBuilder::on_object_end(std::size_t n, boost::system::error_code&) {
  if (mode_ == HclParseMode::install) {
    // Has to come before push_object, which takes the top n members off the stack. An entry with
    // five members, `vid` and `did` among them, gains svid, ssid, releases and type, so n becomes
    // 9.
    if (frames_.back().role == Role::entry) n += completeEntry(frames_.back());
    frames_.pop_back();
  }
  stack_.push_object(n);
  return true;
}

bool HclDocumentBuilder::on_array_end(std::size_t n, boost::system::error_code&) {
  if (mode_ == HclParseMode::install) frames_.pop_back();
  stack_.push_array(n);
  return true;
}

void HclDocumentBuilder::readKeyPiece(boost::json::string_view s, std::size_t n) {
  // `n` counts the key so far, this piece included.
  if (n == s.size()) key_.clear();
  // A key of 20 characters arriving in two halves leaves the first half in key_, so the flag must
  // be tested before key_ is compared.
  keyTooLong_ = n > kLongestKey;
  if (!keyTooLong_) key_.append(s.data(), s.size());
}

bool HclDocumentBuilder::on_key_part(boost::json::string_view s, std::size_t n,
                                     boost::system::error_code&) {
  if (mode_ == HclParseMode::install) readKeyPiece(s, n);
  stack_.push_chars(s);
  return true;
}

bool HclDocumentBuilder::on_key(boost::json::string_view s, std::size_t n,
                                boost::system::error_code&) {
  if (mode_ == HclParseMode::install) {
    readKeyPiece(s, n);
    Frame& frame = frames_.back();
    if (frame.role == Role::entry && !keyTooLong_) {
      for (std::size_t i = 0; i < kAddedMembers; ++i) {
        // Setting a bit twice changes nothing, so a repeated key does no harm.
        if (key_ == addedMember(i)) frame.seen |= static_cast<std::uint8_t>(1u << i);
      }
    }
  }
  stack_.push_key(s);
  return true;
}

std::size_t HclDocumentBuilder::completeEntry(const Frame& entry) {
  auto has = [&](std::size_t member) { return (entry.seen & (1u << member)) != 0; };
  const HclDeviceSection& section = kHclDeviceSections[entry.section];
  // Member 0 is `vid`. prepareDeviceSection skips the same entries.
  if (section.needsVid && !has(0)) return 0;
  std::size_t added = 0;
  auto add = [&](std::size_t member) {
    const std::string_view key = addedMember(member);
    stack_.push_key({key.data(), key.size()});
    ++added;
  };
  for (std::size_t id = 0; id < kHclIdMembers.size(); ++id) {
    if (has(id)) continue;
    add(id);
    // Only absent ids are filled in; those present keep their text until sanitizeDeviceEntry
    // converts them.
    stack_.push_int64(0);
  }
  if (!has(kReleases)) {
    add(kReleases);
    stack_.push_object(0);
  }
  // A `type` with another value is left alone here and overwritten by prepareDeviceSection.
  if (!has(kType)) {
    add(kType);
    stack_.push_string({section.name.data(), section.name.size()});
  }
  return added;
}

}  // namespace kora
