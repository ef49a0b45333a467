#include "binding/ConnectionRegistry.h"

#include <mutex>
#include <set>

#include "binding/SoapStubAdapter.h"

namespace kora {

namespace {

struct State {
  std::mutex mutex;
  std::set<SoapStubAdapter*> stubs;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

void ConnectionRegistry::add(SoapStubAdapter* stub) {
  std::lock_guard lock(state().mutex);
  state().stubs.insert(stub);
}

void ConnectionRegistry::remove(SoapStubAdapter* stub) {
  std::lock_guard lock(state().mutex);
  state().stubs.erase(stub);
}

std::size_t ConnectionRegistry::size() {
  std::lock_guard lock(state().mutex);
  return state().stubs.size();
}

void ConnectionRegistry::CloseAll() {
  // Holding the lock keeps every stub alive while it is closed: a stub leaves the registry in
  // its destructor, which has to wait for the lock.
  std::lock_guard lock(state().mutex);
  for (SoapStubAdapter* stub : state().stubs) stub->close();
}

}  // namespace kora
