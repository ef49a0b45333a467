#pragma once

#include <boost/json/value.hpp>
#include <map>
#include <string>
#include <vector>

#include "support/Quib.h"

namespace kora::test {

/// A kernel information tree served from a JSON document: objects are nodes, their members
/// children. A node that takes arguments is read as the path with the arguments appended as
/// further elements. A missing node fails like an unreadable one.
class FakeQuib : public Quib {
 public:
  explicit FakeQuib(boost::json::value tree) : tree_(std::move(tree)) {}
  /// Parses the tree from JSON text.
  static std::shared_ptr<FakeQuib> fromJson(const std::string& json);

  std::vector<std::string> listChildren(const std::string& path) override;
  boost::json::value get(const std::string& path) override;
  boost::json::value get(const std::string& path, const std::vector<std::string>& args) override;

  /// Every path read so far, in order.
  std::vector<std::string> reads;
  /// Paths whose read fails with the given message, as a host kernel refuses a node.
  std::map<std::string, std::string> failures;

 private:
  const boost::json::value& node(const std::string& path,
                                 const std::vector<std::string>& args = {});

  boost::json::value tree_;
};

/// Installs a tree for the lifetime of the guard and puts the default back afterwards.
class ScopedQuib {
 public:
  explicit ScopedQuib(std::shared_ptr<Quib> tree) { setQuib(std::move(tree)); }
  ~ScopedQuib() { setQuib(nullptr); }
  ScopedQuib(const ScopedQuib&) = delete;
  ScopedQuib& operator=(const ScopedQuib&) = delete;
};

}  // namespace kora::test
