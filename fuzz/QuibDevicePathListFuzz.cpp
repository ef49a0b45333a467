/*
 * Runs the core device and path listings over a tree of nodes taken from the input. The input must
 * be valid JSON; it becomes the process-wide Quib, which answers the listings' reads from the
 * document. The path listing takes the device listing's result, so devices are read first.
 */
#include <boost/json/parse.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "inventory/KoraTovraHclUtil.h"
#include "support/Errors.h"
#include "support/Log.h"
#include "support/Quib.h"

namespace {

/// Serves the input document as the device and path nodes: {"devices": {name: {"info": ...}},
/// "paths": {name: {"info": ..., "pathUid": ...}}}.
class DocumentQuib : public kora::Quib {
 public:
  explicit DocumentQuib(boost::json::value document) : document_(std::move(document)) {}
  std::vector<std::string> listChildren(const std::string& path) override {
    std::vector<std::string> names;
    for (const auto& member : folder(path)) names.emplace_back(member.key());
    return names;
  }
  boost::json::value get(const std::string& path) override {
    // The search starts at 17, one past the first character of <x>, so it finds the slash that
    // ends <x>: "/storage/scsifw/devices/abc/info" leaves "abc/info", split below into name "abc"
    // and leaf "info".
    std::string rest = path.substr(path.find('/', 17) + 1);  // after "/storage/scsifw/<x>/"
    const boost::json::object& nodes = folder(path);
    std::string name = rest.substr(0, rest.find('/'));
    std::string leaf = rest.substr(rest.find('/') + 1);
    const auto* node = nodes.if_contains(name);
    const auto* value = node && node->is_object() ? node->get_object().if_contains(leaf) : nullptr;
    if (!value) throw kora::KoraError("Not found: " + path);
    return *value;
  }
  boost::json::value get(const std::string& path, const std::vector<std::string>&) override {
    return get(path);
  }

 private:
  const boost::json::object& folder(const std::string& path) {
    // Static because a reference to it is returned; a document without the folder, or with
    // something other than an object there, thus lists no children.
    static const boost::json::object empty;
    const char* key = path.starts_with("/storage/scsifw/devices/") ? "devices" : "paths";
    const auto* members = document_.is_object() ? document_.get_object().if_contains(key) : nullptr;
    return members && members->is_object() ? members->get_object() : empty;
  }
  boost::json::value document_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    kora::logger().set_level(spdlog::level::off);
    return true;
  }();
  (void)quiet;
  boost::system::error_code error;
  boost::json::value document =
      boost::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (error) return 0;
  kora::setQuib(std::make_shared<DocumentQuib>(std::move(document)));
  try {
    auto devices = kora::KoraTovraHclUtil::GetCoreDeviceListFromQuib();
    kora::KoraTovraHclUtil::GetCorePathListFromQuib(devices);
  } catch (const kora::KoraError&) {
    // A node the tree does not have fails the read, as on a host.
  }
  // The Quib is shared by the whole process, so this input's document is taken out before the next
  // one runs.
  kora::setQuib(nullptr);
  return 0;
}
