#pragma once

// How many processors the program may run on, for choices that trade the
// main thread's time for work on other processors.

namespace platform::detail {

// The processors this process may run on: its scheduling affinity (what
// `taskset` or a container grants), not how many the machine has; at
// least 1.
int usable_processors();

// Whether a window can start its second web process while the first one,
// the network process and its own main thread are starting: true from four
// processors on, one for each. With fewer, the starts would take turns on
// the same processors and delay the window's first frame.
bool starts_processes_side_by_side(int processors);

}  // namespace platform::detail
