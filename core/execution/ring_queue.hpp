#pragma once
// A first-in first-out queue on a ring buffer that grows by doubling and halves once a quarter
// full: pushing and popping allocate only when the ring is full or mostly empty.
#include <cstddef>
#include <memory>
#include <utility>

namespace tovik {

template <typename T>
class RingQueue {
public:
    RingQueue() = default;
    RingQueue(const RingQueue&) = delete;
    RingQueue& operator=(const RingQueue&) = delete;
    RingQueue(RingQueue&& other) noexcept
        : slots_(std::exchange(other.slots_, nullptr)),
          capacity_(std::exchange(other.capacity_, 0)),
          head_(std::exchange(other.head_, 0)),
          size_(std::exchange(other.size_, 0)) {}
    RingQueue& operator=(RingQueue&& other) noexcept {
        if (this != &other) {
            release();
            slots_ = std::exchange(other.slots_, nullptr);
            capacity_ = std::exchange(other.capacity_, 0);
            head_ = std::exchange(other.head_, 0);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~RingQueue() { release(); }

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }

    void push_back(T value) { emplace_back(std::move(value)); }

    // Builds the element in its slot (an aggregate from its members, in order).
    template <typename... Args>
    void emplace_back(Args&&... args) {
        if (size_ == capacity_) grow();
        std::construct_at(slots_ + ((head_ + size_) & (capacity_ - 1)), std::forward<Args>(args)...);
        ++size_;
    }

    // Precondition: not empty.
    T pop_front() {
        T* slot = slots_ + head_;
        T value = std::move(*slot);
        std::destroy_at(slot);
        head_ = (head_ + 1) & (capacity_ - 1);
        --size_;
        // A ring that a wide burst grew gives its memory back once it is mostly empty; halving
        // at a quarter full keeps pushes and pops constant time overall.
        if (capacity_ > kShrinkFloor && size_ < capacity_ / 4) resize(capacity_ / 2);
        return value;
    }

    // The element `index` places behind the front (0 is the front). Precondition: index < size().
    const T& operator[](std::size_t index) const { return slots_[(head_ + index) & (capacity_ - 1)]; }
    T& operator[](std::size_t index) { return slots_[(head_ + index) & (capacity_ - 1)]; }

private:
    static constexpr std::size_t kShrinkFloor = 64;

    void grow() { resize(capacity_ == 0 ? 8 : capacity_ * 2); }

    // Moves the elements into a new ring of `capacity` slots (a power of two, at least size_).
    void resize(std::size_t capacity) {
        std::allocator<T> allocator;
        T* slots = allocator.allocate(capacity);
        for (std::size_t i = 0; i < size_; ++i) {
            T* from = slots_ + ((head_ + i) & (capacity_ - 1));
            std::construct_at(slots + i, std::move(*from));
            std::destroy_at(from);
        }
        if (slots_ != nullptr) allocator.deallocate(slots_, capacity_);
        slots_ = slots;
        capacity_ = capacity;
        head_ = 0;
    }

    void release() {
        for (std::size_t i = 0; i < size_; ++i) std::destroy_at(slots_ + ((head_ + i) & (capacity_ - 1)));
        if (slots_ != nullptr) std::allocator<T>().deallocate(slots_, capacity_);
        slots_ = nullptr;
        capacity_ = head_ = size_ = 0;
    }

    T* slots_ = nullptr;
    std::size_t capacity_ = 0;  // zero or a power of two
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace tovik
