#pragma once

#include <cstdint>

namespace ostrel::bench {

// Heap allocations made through operator new since the program started, on
// all threads. The replaced operators live in their own file: inlined into a
// caller, GCC mistakes their malloc/free pairing for a mismatch.
std::uint64_t AllocationCount();

}  // namespace ostrel::bench
