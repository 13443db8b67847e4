#pragma once

namespace kv::talus {

// Packets of rows are built and freed whole, up to a few megabytes at a
// time. glibc hands the freed top of its heap back to the kernel after each
// one and the next packet faults the same pages in again, which took about
// a third of a fetch. Keeps that much freed heap in the process instead;
// called once per process, the first time a provider is made.
void keepHeapForPackets();

}  // namespace kv::talus
