#include "python/heap_return.hpp"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tovik::python {

// glibc keeps freed memory in its heaps for later requests; other allocators
// are left to their own policy.
LargeCallTrim::~LargeCallTrim() {
#if defined(__GLIBC__)
    if (large_) ::malloc_trim(0);
#endif
}

}  // namespace tovik::python
