#include "hcl/HclDocumentBuilder.h"

#include <array>
#include <string_view>

namespace kora {

namespace {

// The sections whose entries an install readies, and whether an entry without a vendor id is
// left as it is.
constexpr std::array<std::string_view, 3> kSections = {"controller", "ssd", "nic"};
constexpr std::array<bool, 3> kNeedsVid = {true, true, false};

// The members an install adds when absent, in the order it adds them; bit i of Frame::seen
// stands for kAdded[i].
constexpr std::array<std::string_view, 6> kAdded = {"vid",  "did",      "svid",
                                                    "ssid", "releases", "type"};
constexpr std::size_t kIds = 4;
constexpr std::size_t kReleases = 4;
constexpr std::size_t kType = 5;
// Longer keys decide nothing.
constexpr std::size_t kLongestKey = 15;

}  // namespace

HclDocumentBuilder::Frame HclDocumentBuilder::childFrame(bool isObject) const {
  if (frames_.empty()) return {isObject ? Role::top : Role::other, 0, 0};
  const Frame& parent = frames_.back();
  auto keyIs = [&](std::string_view key) { return !keyTooLong_ && key_ == key; };
  if (parent.role == Role::top && isObject && keyIs("data")) return {Role::data, 0, 0};
  if (parent.role == Role::data && !isObject) {
    for (std::size_t i = 0; i < kSections.size(); ++i) {
      if (keyIs(kSections[i])) return {Role::section, static_cast<std::uint8_t>(i), 0};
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
      for (std::size_t i = 0; i < kAdded.size(); ++i) {
        if (key_ == kAdded[i]) frame.seen |= static_cast<std::uint8_t>(1u << i);
      }
    }
  }
  stack_.push_key(s);
  return true;
}

std::size_t HclDocumentBuilder::completeEntry(const Frame& entry) {
  auto has = [&](std::size_t member) { return (entry.seen & (1u << member)) != 0; };
  if (kNeedsVid[entry.section] && !has(0)) return 0;
  std::size_t added = 0;
  auto add = [&](std::size_t member) {
    const std::string_view key = kAdded[member];
    stack_.push_key({key.data(), key.size()});
    ++added;
  };
  for (std::size_t id = 0; id < kIds; ++id) {
    if (has(id)) continue;
    add(id);
    stack_.push_int64(0);
  }
  if (!has(kReleases)) {
    add(kReleases);
    stack_.push_object(0);
  }
  if (!has(kType)) {
    add(kType);
    const std::string_view section = kSections[entry.section];
    stack_.push_string({section.data(), section.size()});
  }
  return added;
}

}  // namespace kora
