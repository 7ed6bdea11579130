#pragma once
// A double-ended ring buffer that doubles when full and never shrinks. The toast
// queue uses it; pops on an empty deque are a caller's mistake and throw.
#include <cassert>
#include <stdexcept>
#include <utility>
#include <vector>

/// Thrown by a pop on an empty deque. Never let it leave the module that pops:
/// check Count() first.
class InvalidOperationException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

template <class T>
class IDeque {
public:
    virtual ~IDeque() = default;
    virtual void PushBack(T value) = 0;
    virtual void PushFront(T value) = 0;
    virtual T PopFront() = 0;
    virtual T PopBack() = 0;
    virtual const T& PeekFront() const = 0;
    virtual const T& PeekBack() const = 0;
    virtual int Count() const = 0;
    virtual bool IsEmpty() const = 0;
};

template <class T>
class Deque : public IDeque<T> {
public:
    /// Room for initialAllocation elements (at least 1) before the first growth.
    explicit Deque(int initialAllocation = 16) {
        assert(initialAllocation >= 1);
        if (initialAllocation < 1) initialAllocation = 1;
        size_ = initialAllocation;
        buffer_.resize(static_cast<size_t>(size_));
        front_ = 0;
        back_ = size_ - 1;
    }

    void PushBack(T value) override {
        if (IsFull()) expandBuffer();
        back_ = increment(back_);
        buffer_[static_cast<size_t>(back_)] = std::move(value);
        ++count_;
    }

    void PushFront(T value) override {
        if (IsFull()) expandBuffer();
        front_ = decrement(front_);
        buffer_[static_cast<size_t>(front_)] = std::move(value);
        ++count_;
    }

    T PopFront() override {
        if (IsEmpty()) throw InvalidOperationException("Cannot Pop from empty Deque!");
        T value = std::exchange(buffer_[static_cast<size_t>(front_)], empty_T);
        front_ = increment(front_);
        --count_;
        return value;
    }

    T PopBack() override {
        if (IsEmpty()) throw InvalidOperationException("Cannot Pop from empty Deque!");
        T value = std::exchange(buffer_[static_cast<size_t>(back_)], empty_T);
        back_ = decrement(back_);
        --count_;
        return value;
    }

    /// No emptiness check: an empty deque reads a cleared slot, T's default value.
    const T& PeekFront() const override { return buffer_[static_cast<size_t>(front_)]; }
    const T& PeekBack() const override { return buffer_[static_cast<size_t>(back_)]; }

    int Count() const override { return count_; }
    bool IsEmpty() const override { return count_ == 0; }
    /// Length of the ring storage (grows by doubling).
    int Capacity() const { return size_; }

protected:
    void SetCount(int count) { count_ = count; }
    int RemainingAllocation() const { return size_ - count_; }
    bool IsFull() const { return RemainingAllocation() <= 0; }
    int increment(int i) const { return i + 1 == size_ ? 0 : i + 1; }
    int decrement(int i) const { return i == 0 ? size_ - 1 : i - 1; }

    std::vector<T> buffer_;
    int size_ = 0;
    int front_ = 0;
    int back_ = 0;
    T empty_T{};  // written into a slot when it is popped

private:
    // Keeps front_ in place; a wrapped tail (slots 0..back_) moves to just past the
    // old end so the elements stay consecutive.
    void expandBuffer() {
        std::vector<T> grown(static_cast<size_t>(size_) * 2);
        if (back_ >= front_) {
            for (int i = front_; i <= back_; ++i) grown[static_cast<size_t>(i)] = std::move(buffer_[static_cast<size_t>(i)]);
        } else {
            for (int i = front_; i < size_; ++i) grown[static_cast<size_t>(i)] = std::move(buffer_[static_cast<size_t>(i)]);
            for (int i = 0; i <= back_; ++i)
                grown[static_cast<size_t>(size_ + i)] = std::move(buffer_[static_cast<size_t>(i)]);
            back_ += size_;
        }
        buffer_ = std::move(grown);
        size_ *= 2;
    }

    int count_ = 0;
};
