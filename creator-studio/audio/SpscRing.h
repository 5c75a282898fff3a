#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace quorvex::audio {

// Bounded lock-free queue for exactly one producer thread and one consumer thread. Storage is
// allocated once at construction; push and pop never allocate, lock or block.
template <class T>
class SpscRing {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    explicit SpscRing(std::size_t capacity) : slots_(capacity + 1) {}

    std::size_t capacity() const { return slots_.size() - 1; }

    // Producer only. False when full.
    bool push(const T& value) {
        const std::size_t write = write_.load(std::memory_order_relaxed);
        const std::size_t next = advance(write);
        if (next == read_.load(std::memory_order_acquire)) return false;
        slots_[write] = value;
        write_.store(next, std::memory_order_release);
        return true;
    }

    // Consumer only. False when empty.
    bool pop(T& out) {
        const std::size_t read = read_.load(std::memory_order_relaxed);
        if (read == write_.load(std::memory_order_acquire)) return false;
        out = slots_[read];
        read_.store(advance(read), std::memory_order_release);
        return true;
    }

  private:
    std::size_t advance(std::size_t index) const {
        return index + 1 == slots_.size() ? 0 : index + 1;
    }

    std::vector<T> slots_;
    alignas(64) std::atomic<std::size_t> write_{0};
    alignas(64) std::atomic<std::size_t> read_{0};
};

// A value the audio thread reads while another thread may replace it: the reader enters, uses the
// current value and leaves without locking; the replacer swaps the pointer and then waits until no
// reader can still hold the old value, so it can be destroyed safely off the audio thread.
template <class T>
class AudioThreadSlot {
  public:
    ~AudioThreadSlot() { delete value_.load(); }

    // Audio thread. Calls f(T&) when a value is set; never blocks.
    template <class F>
    void visit(F&& f) {
        readers_.fetch_add(1, std::memory_order_seq_cst);
        if (T* value = value_.load(std::memory_order_seq_cst)) f(*value);
        readers_.fetch_sub(1, std::memory_order_release);
    }

    // Any thread but the audio thread (waiting there would never end). Returns the old value,
    // which no reader can reach any more.
    std::unique_ptr<T> exchange(std::unique_ptr<T> next) { return retire(swap(std::move(next))); }

    // The two halves of exchange(), so a caller can swap under its own lock and wait outside it.
    T* swap(std::unique_ptr<T> next) {
        return value_.exchange(next.release(), std::memory_order_seq_cst);
    }
    std::unique_ptr<T> retire(T* old) {
        while (readers_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
        return std::unique_ptr<T>(old);
    }

    bool isSet() const { return value_.load(std::memory_order_acquire) != nullptr; }

  private:
    std::atomic<T*> value_{nullptr};
    std::atomic<int> readers_{0};
};

}  // namespace quorvex::audio
