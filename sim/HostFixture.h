#pragma once

#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "binding/WireValue.h"
#include "sim/TovraCliSchema.h"
#include "support/Errors.h"

namespace kora::sim {

/// A fixture that cannot be served: not JSON, a missing or mistyped member, an unknown name.
class FixtureError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// A switch that makes the simulated host misbehave on the calls it selects.
struct FaultRule {
  enum class Kind { SoapFault, Slow, CloseConnection, MalformedXml, HttpStatus };
  Kind kind = Kind::SoapFault;
  /// Which calls: "*", a method ("Login", "RetrieveProperty"), "RetrieveProperty:<path>", a CLI
  /// namespace ("storage.core.path") or a namespace and command ("storage.core.path.List").
  std::string on;
  std::string message;
  int status = 503;
  std::chrono::milliseconds delay{0};
};

/// The answers of one CLI command: one for every call, or one per value of its key argument.
struct CliAnswer {
  WireValue always;
  std::map<std::string, WireValue> byKey;
};

struct KoraDisk {
  std::string canonicalName;
  std::string uuid;
  std::string state;
};

/// Everything one simulated host serves.
struct HostFixture {
  WireValue about;  ///< the AboutInfo record
  std::string userName;
  std::string password;
  bool rejectLogin = false;
  std::string vendor;
  std::string model;
  std::int64_t memorySize = 0;
  WireValue kernelModules;  ///< ArrayOfKernelModuleInfo
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<KoraDisk> disksForKora;
  /// namespace -> command -> answers
  std::map<std::string, std::map<std::string, CliAnswer>> cli;
  /// Columns this host's CLI does not have (an older release): left out of its type description
  /// and of its answers, whatever `cli` gives for them.
  CliColumnGaps cliLacks;
  std::vector<FaultRule> faults;
};

/// Reads a fixture from JSON text. Throws FixtureError naming the member at fault.
HostFixture parseHostFixture(std::string_view json);

/// Fault switches in the fixture's "faults" form, read from `v` (named `path` in messages); a
/// rejectLogin entry sets `rejectLogin` instead. Throws FixtureError.
std::vector<FaultRule> parseFaultRules(const boost::json::value& v, const std::string& path,
                                       bool& rejectLogin);

/// An AboutInfo record in the fixture's "about" form. Throws FixtureError.
WireValue parseAboutInfo(const boost::json::value& v);

/// Reads a fixture file. Throws FixtureError when it cannot be read or parsed.
HostFixture loadHostFixture(const std::string& path);

}  // namespace kora::sim
