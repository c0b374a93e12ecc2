// One pass of the memory test's own loop for a test over the buffers the test holds, as the
// first-pass observer lists them: the two index arrays, then the destination and the source of
// the test's element size. Each test reads and writes the buffers it does in DoMemTest.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrel/engine/memory/memory_loops.h"
#include "kestrel/engine/memory/memory_part.h"

namespace bench {

// The held buffers as the loops take them.
struct HeldBuffers {
    explicit HeldBuffers(const std::vector<MemoryBuffer>& held)
        : i1(static_cast<const uint32_t*>(held[0].data)),
          i2(static_cast<const uint32_t*>(held[1].data)),
          dd(static_cast<double*>(const_cast<void*>(held[2].data))),
          ds(static_cast<double*>(const_cast<void*>(held[3].data))),
          cd(static_cast<char*>(const_cast<void*>(held[2].data))),
          cs(static_cast<char*>(const_cast<void*>(held[3].data))),
          n8(long(held[2].bytes / 8)),
          n1(long(held[2].bytes)) {}
    const uint32_t* i1;
    const uint32_t* i2;
    double* dd;
    double* ds;
    char* cd;
    char* cs;
    long n8, n1;
};

// False when the buffers are not the four a test holds (nothing runs).
inline bool EngineLoopPass(int test, const std::vector<MemoryBuffer>& held) {
    if (held.size() != 4) return false;
    const HeldBuffers b(held);
    switch (test) {
        case 1: MemCopy8(b.ds, b.n8); break;
        case 2: MemMove8(b.dd, b.ds, b.n8); break;
        case 3: MemCopy1(b.cs, b.n1); break;
        case 4: MemMove1(b.cd, b.cs, b.n1); break;
        case 5: MemCopy8Patterned(b.dd, b.i1, b.n8); break;
        case 6: MemMove8Patterned(b.dd, b.ds, b.i1, b.i2, b.n8); break;
        case 7: MemCopy1Patterned(b.cd, b.i1, b.n1); break;
        case 8: MemMove1Patterned(b.cd, b.cs, b.i1, b.i2, b.n1); break;
        default: return false;
    }
    return true;
}

}  // namespace bench
