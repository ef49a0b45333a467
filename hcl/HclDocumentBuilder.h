#pragma once

#include <array>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value_stack.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kora {

/// A device section of the list, whose entries an install readies.
struct HclDeviceSection {
  std::string_view name;
  bool needsVid;  ///< an entry without a vendor id is left as it is
};
inline constexpr std::array<HclDeviceSection, 3> kHclDeviceSections = {
    {{"controller", true}, {"ssd", true}, {"nic", false}}};

/// The PCI ids an install gives every readied entry, 0 when absent, added in this order.
inline constexpr std::array<std::string_view, 4> kHclIdMembers = {"vid", "did", "svid", "ssid"};

/// What the document parser does beyond building the document.
enum class HclParseMode {
  plain,  ///< builds the document as written
  /// Builds a list that is about to be installed with every device entry already carrying the
  /// members its install would add (absent PCI ids as 0, an empty `releases`, the section as
  /// `type`), in the order the install adds them. Members added to a finished object would
  /// make it move to a larger block, and in the parse arena the old block stays taken: for a
  /// large list that is several megabytes.
  install,
};

/// Heap memory that keeps count of what it has handed out and not taken back: the parser's
/// working memory, which a text dense with small values makes many times larger than the text.
class HclCountingResource final : public boost::json::memory_resource {
 public:
  /// `self`, when given, is set to the resource: boost::json::make_shared_resource hides the
  /// object it makes.
  explicit HclCountingResource(HclCountingResource** self = nullptr) {
    if (self) *self = this;
  }

  std::size_t taken() const { return taken_; }

 private:
  void* do_allocate(std::size_t bytes, std::size_t align) override;
  void do_deallocate(void* p, std::size_t bytes, std::size_t align) override;
  bool do_is_equal(const boost::json::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::size_t taken_ = 0;
};

/// The handler of the JSON parser that builds the document (boost::json::basic_parser calls it
/// for each piece of the text) and, in install mode, readies the device entries as they end.
class HclDocumentBuilder {
 public:
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  explicit HclDocumentBuilder(HclParseMode mode) : stack_(&working_), mode_(mode) {}

  boost::json::value_stack& stack() { return stack_; }

  /// The bytes of working memory the parse holds now, beside the document's own.
  std::size_t workingMemory() const { return working_.taken(); }

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code&);
  bool on_object_end(std::size_t n, boost::system::error_code&);
  bool on_array_begin(boost::system::error_code&);
  bool on_array_end(std::size_t n, boost::system::error_code&);
  bool on_key_part(boost::json::string_view s, std::size_t n, boost::system::error_code&);
  bool on_key(boost::json::string_view s, std::size_t n, boost::system::error_code&);
  bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    stack_.push_chars(s);
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    stack_.push_string(s);
    return true;
  }
  bool on_number_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_int64(std::int64_t i, boost::json::string_view, boost::system::error_code&) {
    stack_.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, boost::json::string_view, boost::system::error_code&) {
    stack_.push_uint64(u);
    return true;
  }
  bool on_double(double d, boost::json::string_view, boost::system::error_code&) {
    stack_.push_double(d);
    return true;
  }
  bool on_bool(bool b, boost::system::error_code&) {
    stack_.push_bool(b);
    return true;
  }
  bool on_null(boost::system::error_code&) {
    stack_.push_null();
    return true;
  }
  bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

 private:
  enum class Role : std::uint8_t { top, data, section, entry, other };

  struct Frame {
    Role role;
    std::uint8_t section;  ///< index into the device sections, for a section and its entries
    std::uint8_t seen;     ///< for an entry: the members it has, one bit per added member
  };

  // The role of a container that begins now, from the one it is in and the key it follows.
  Frame childFrame(bool isObject) const;
  void readKeyPiece(boost::json::string_view s, std::size_t n);
  // Pushes the members an install would add to the entry that ends now; returns their number.
  std::size_t completeEntry(const Frame& entry);

  HclCountingResource working_;  // before the stack, which allocates from it
  boost::json::value_stack stack_;
  HclParseMode mode_;
  std::vector<Frame> frames_;
  // The key being read, kept only where a key decides something and only while it is short.
  std::string key_;
  bool keyTooLong_ = false;
};

}  // namespace kora
