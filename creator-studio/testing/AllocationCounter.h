#pragma once

// Counts heap allocations made by the test program, to check allocation budgets of decoders and
// real-time paths. Include from exactly one file of a test program: it replaces operator new.
// Shared by the library's test programs; not part of any library.

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_counter {
inline std::atomic<std::size_t> totalCalls{0};
inline std::atomic<std::size_t> totalBytes{0};

// Heap calls (allocations and frees) made by the calling thread while an instance is alive, for
// checking that a real-time path touches no heap at all.
inline thread_local bool countingThisThread = false;
inline thread_local std::size_t thisThreadHeapCalls = 0;

class ThreadHeapScope {
  public:
    ThreadHeapScope() {
        thisThreadHeapCalls = 0;
        countingThisThread = true;
    }
    ~ThreadHeapScope() { countingThisThread = false; }
    std::size_t heapCalls() const { return thisThreadHeapCalls; }
};

// Allocations made while an instance is alive.
class Scope {
  public:
    Scope() : calls0_(totalCalls.load()), bytes0_(totalBytes.load()) {}
    std::size_t calls() const { return totalCalls.load() - calls0_; }
    std::size_t bytes() const { return totalBytes.load() - bytes0_; }

  private:
    std::size_t calls0_, bytes0_;
};
}  // namespace allocation_counter

// Out of line: inlined into callers, g++ would pair the malloc/free with new/delete and warn.
[[gnu::noinline]] void* operator new(std::size_t size) {
    ++allocation_counter::totalCalls;
    allocation_counter::totalBytes += size;
    if (allocation_counter::countingThisThread) ++allocation_counter::thisThreadHeapCalls;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    if (p && allocation_counter::countingThisThread) ++allocation_counter::thisThreadHeapCalls;
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    if (p && allocation_counter::countingThisThread) ++allocation_counter::thisThreadHeapCalls;
    std::free(p);
}
// The other forms go through the two above, as the standard library's own do; replacing them too
// keeps every allocation and its release in this one pair when a sanitizer supplies its own forms
// (a nothrow new of the sanitizer's, freed here, would be reported as a mismatch).
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept {
    ::operator delete(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept { ::operator delete(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept {
    ::operator delete(p);
}
