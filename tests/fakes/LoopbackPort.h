#pragma once

namespace kora::test {

/// A loopback TCP port that was free a moment ago, for a program a test starts to bind.
int FreeLoopbackPort();

/// True when something accepts connections on the loopback port.
bool LoopbackAccepts(int port);

}  // namespace kora::test
