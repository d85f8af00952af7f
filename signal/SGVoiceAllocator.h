#pragma once
// A fixed pool of voices: a stack of free voices and an unordered list of active ones. Users walk
// the active voices with First / Next and release the one at the cursor when it has finished; a
// release moves the last active voice into the freed slot, and the walk still visits it.
// Allocates only at construction.

#include <cstddef>
#include <cstdint>

template <typename T>
class SGVoiceAllocator {
public:
    // All voices free, voice count - 1 on top of the stack.
    SGVoiceAllocator(T* voices, int count)
        : capacity_(count > 0 ? count : 0), pointers_(new T*[2 * static_cast<std::size_t>(capacity_)])
    {
        freeStack_ = pointers_;
        active_ = pointers_ + capacity_;
        for (int i = 0; i < capacity_; ++i)
            freeStack_[i] = voices + i;
        freeTop_ = capacity_ - 1;
    }
    ~SGVoiceAllocator() { delete[] pointers_; }
    SGVoiceAllocator(const SGVoiceAllocator&) = delete;
    SGVoiceAllocator& operator=(const SGVoiceAllocator&) = delete;

    // A free voice appended to the active list, with the cursor on it; null when none is free.
    T* Allocate()
    {
        if (freeTop_ < 0)
            return nullptr;
        cursor_ = activeCount_;
        T* voice = freeStack_[freeTop_--];
        active_[activeCount_++] = voice;
        return voice;
    }

    T* First()
    {
        cursor_ = 0;
        return activeCount_ > 0 ? active_[0] : nullptr;
    }

    T* Next()
    {
        ++cursor_;
        return cursor_ >= 0 && cursor_ < activeCount_ ? active_[cursor_] : nullptr;
    }

    // Frees the voice at the cursor; the last active voice takes its slot and the cursor steps
    // back, so that Next visits the moved voice. Nothing when the cursor is on no voice.
    void ReleaseCurrent()
    {
        if (cursor_ < 0 || cursor_ >= activeCount_)
            return;
        freeStack_[++freeTop_] = active_[cursor_];
        active_[cursor_] = active_[activeCount_ - 1];
        --activeCount_;
        --cursor_;
    }

    // Every active voice back on the free stack, the last active one first.
    void Reset()
    {
        while (activeCount_ > 0)
            freeStack_[++freeTop_] = active_[--activeCount_];
        cursor_ = 0;
    }

    int Capacity() const { return capacity_; }
    int ActiveCount() const { return activeCount_; }

private:
    int32_t capacity_;
    int32_t activeCount_ = 0;
    int32_t freeTop_ = -1;
    T** pointers_;
    T** freeStack_;
    T** active_;
    int32_t cursor_ = 0;
};
