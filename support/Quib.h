#pragma once

#include <boost/json/value.hpp>
#include <memory>
#include <string>
#include <vector>

namespace kora {

/// The host kernel's information tree: nodes named by slash-separated paths, each holding a
/// value (a set of named values, a sequence or a number). It exists only on a Tovra host; off
/// the host every read fails.
class Quib {
 public:
  virtual ~Quib() = default;

  /// Names of the node's children; throws KoraError when the node cannot be read.
  virtual std::vector<std::string> listChildren(const std::string& path) = 0;

  /// The node's value; throws KoraError when the node cannot be read.
  virtual boost::json::value get(const std::string& path) = 0;

  /// The value of a node that takes arguments (such as a lookup by path elements).
  virtual boost::json::value get(const std::string& path, const std::vector<std::string>& args) = 0;
};

/// The tree this process reads. Off the host it is one that fails every read.
std::shared_ptr<Quib> quib();

/// Installs the tree to read from (a host build or a test); null puts the default back.
void setQuib(std::shared_ptr<Quib> tree);

}  // namespace kora
