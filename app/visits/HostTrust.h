#pragma once

#include <ostream>
#include <string>

#include "app/cli/CommandLine.h"

namespace kora {

/// Reads the run's known hosts file (--known-hosts, else the default one), removes the lines of
/// the host --forget-host names, and has every connection opened afterwards check against it,
/// recording new hosts with --trust-new. Throws KoraError when the file cannot be used or the
/// host name is not one.
void SetupKnownHosts(const RunArguments& args);

/// True when the known hosts file decides whether the host's certificate is trusted: it has a
/// line for the host, or new hosts are recorded.
bool KnownHostsGovern(const std::string& hostname);

/// --fingerprint: writes a known hosts line for each host of `args.hostname` to `out`, in the
/// order given, from a TLS handshake that sends nothing else. A host that gives none is logged.
/// Returns 0, or 3 when some host gave none.
int PrintFingerprints(const RunArguments& args, std::ostream& out);

}  // namespace kora
