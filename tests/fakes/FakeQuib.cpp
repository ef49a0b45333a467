/*
 * Answers reads of a kernel information tree by walking a parsed JSON document from its root.
 * Listing children and both forms of get go through node(), which records the path, applies a
 * planned failure if there is one, and then descends one element at a time.
 */
#include "fakes/FakeQuib.h"

#include <boost/json/parse.hpp>
#include <sstream>

#include "support/Errors.h"

namespace kora::test {

std::shared_ptr<FakeQuib> FakeQuib::fromJson(const std::string& json) {
  return std::make_shared<FakeQuib>(boost::json::parse(json));
}

const boost::json::value& FakeQuib::node(const std::string& path,
                                         const std::vector<std::string>& args) {
  reads.push_back(path);
  // Refused reads are already in reads by now. The key is the path alone, so a failure applies
  // whatever the arguments are.
  if (auto failure = failures.find(path); failure != failures.end()) {
    throw KoraError(failure->second);
  }
  std::vector<std::string> elements;
  std::istringstream in(path);
  for (std::string element; std::getline(in, element, '/');) {
    // Skipping empty elements lets "/a//b" with argument "c" walk a, b, c.
    if (!element.empty()) {
      elements.push_back(element);
    }
  }
  elements.insert(elements.end(), args.begin(), args.end());
  const boost::json::value* at = &tree_;
  for (const auto& element : elements) {
    const auto* object = at->if_object();
    const auto* child = object ? object->if_contains(element) : nullptr;
    if (!child) {
      throw KoraError("Not found: " + path);
    }
    at = child;
  }
  return *at;
}

std::vector<std::string> FakeQuib::listChildren(const std::string& path) {
  const auto& value = node(path);
  std::vector<std::string> names;
  // A scalar or array gives an empty list, not an error.
  if (const auto* object = value.if_object()) {
    for (const auto& member : *object) {
      names.emplace_back(member.key());
    }
  }
  return names;
}

boost::json::value FakeQuib::get(const std::string& path) { return node(path); }

boost::json::value FakeQuib::get(const std::string& path, const std::vector<std::string>& args) {
  return node(path, args);
}

}  // namespace kora::test
