#pragma once

#include <cstddef>

namespace kora {

class SoapStubAdapter;

/// Every management connection of the process, so that a run can close them all at its end.
/// Connections register themselves when made and leave when destroyed.
class ConnectionRegistry {
 public:
  static void add(SoapStubAdapter* stub);
  static void remove(SoapStubAdapter* stub);
  /// Connections currently known.
  static std::size_t size();
  /// Closes every known connection; each may still be used afterwards and then reconnects.
  static void CloseAll();
};

}  // namespace kora
