#pragma once
// Memory that a large call used goes back to the system when the call ends.
#include <cstddef>

namespace tovik::python {

// Held for the length of a call that reads a specification. When the call
// noted a document of `large_call` bytes or more, the allocator's free memory
// (what the document's tables left in its heap) is handed back as the holder
// goes, after everything else the call freed. A small call costs a comparison.
// Below that size, what a call leaves in the heap stays within a MB or two and the
// next call finds it in place instead of faulting it in again.
class LargeCallTrim {
public:
    static constexpr std::size_t large_call = std::size_t{4} << 20;

    LargeCallTrim() = default;
    LargeCallTrim(const LargeCallTrim&) = delete;
    LargeCallTrim& operator=(const LargeCallTrim&) = delete;
    ~LargeCallTrim();

    void note(std::size_t document_bytes) noexcept {
        if (document_bytes >= large_call) large_ = true;
    }

private:
    bool large_ = false;
};

}  // namespace tovik::python
