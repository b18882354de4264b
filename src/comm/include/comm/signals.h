#pragma once
// SIGINT and SIGTERM are taken by one signal thread of the process with sigwait, which works
// only while no other thread can take them. A program calls BlockTerminationSignals first in
// main, before it starts any thread, so that every thread inherits the block; the signal
// thread starts then. Until a bus loop (NatsBus::Run) runs, a signal ends the process at once
// with exit status 1, so that a start-up waiting on an unreachable server can be stopped; once
// a loop runs, the loop's rule holds: its scopes are cancelled and the process ends one second
// later, with the same status.
namespace comm {

void BlockTerminationSignals();

}  // namespace comm
