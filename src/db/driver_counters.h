#pragma once
// The MongoDB driver, as it loads, publishes its counters in a shared-memory file named after
// the process ("/dev/shm/mongoc-<pid>") and removes it only in a destructor that a process
// ending with _Exit never runs. Left behind, the files pile up, and a later process that gets
// the same pid finds one and prints a warning to standard output before main runs.
namespace db {

// Removes the name of this process's counter file; the driver keeps its mapping, so the
// counters go on working and nothing is left behind when the process ends.
void ForgetDriverCounterFile();

}  // namespace db
