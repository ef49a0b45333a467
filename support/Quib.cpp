#include "support/Quib.h"

#include <fmt/format.h>

#include <mutex>

#include "support/Errors.h"

namespace kora {

namespace {

/// What a process sees where no host kernel is present.
class AbsentQuib : public Quib {
 public:
  std::vector<std::string> listChildren(const std::string& path) override { fail(path); }
  boost::json::value get(const std::string& path) override { fail(path); }
  boost::json::value get(const std::string& path, const std::vector<std::string>&) override {
    fail(path);
  }

 private:
  // Being noreturn lets the overrides above end without returning a value.
  [[noreturn]] static void fail(const std::string& path) {
    throw KoraError(fmt::format(
        "Cannot read {}: the kernel information tree exists only on a Tovra host", path));
  }
};

std::mutex treeMutex;
std::shared_ptr<Quib> installed;

std::shared_ptr<Quib> absent() {
  static const auto tree = std::make_shared<AbsentQuib>();
  return tree;
}

}  // namespace

std::shared_ptr<Quib> quib() {
  std::lock_guard lock(treeMutex);
  // The caller shares ownership, so a tree in use survives its replacement by setQuib().
  return installed ? installed : absent();
}

void setQuib(std::shared_ptr<Quib> tree) {
  std::lock_guard lock(treeMutex);
  installed = std::move(tree);
}

}  // namespace kora
