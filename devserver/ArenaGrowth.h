#pragma once
// Grows the calling thread's allocator arena at once, ahead of the work it is kept for, and
// gives the memory back. An arena other than the first otherwise grows page by page, each
// step an mprotect under the process's memory-map lock: many threads starting their work at
// once (a room of workstations signing on) queue on that lock for milliseconds, and every
// page fault of the process with them. The pages are not touched, so they cost no memory
// until used.

#include <cstddef>
#include <cstdlib>

namespace devserver {

inline void GrowThreadArena() {
    constexpr size_t kPiece = 32 * 1024;  // below the size malloc maps on its own
    constexpr size_t kPieces = 32;        // about what serving one workstation takes
    void* pieces[kPieces];
    for (void*& p : pieces) {
        void* volatile got = std::malloc(kPiece);  // volatile: the pair is not elided
        p = got;
    }
    for (void* p : pieces) std::free(p);
}

}  // namespace devserver
