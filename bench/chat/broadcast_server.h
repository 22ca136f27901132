#pragma once
// A plain Boost.Beast WebSocket broadcast server on 127.0.0.1 (any free port, printed as
// "broadcast listening on 127.0.0.1:PORT"): the baseline of the chat load generator.
namespace vantrel::bench {
/// Serves until the process is killed.
int RunBroadcastServer();
}  // namespace vantrel::bench
