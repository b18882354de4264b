#pragma once
// The bus's run loop takes SIGINT and SIGTERM on one thread of its own with sigwait, which
// works only while no other thread can take them. A program that runs the loop calls this
// first in main, before it starts any thread, so that every thread inherits the block.
namespace comm {

void BlockTerminationSignals();

}  // namespace comm
