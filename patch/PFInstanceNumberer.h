#pragma once
// The used instance numbers 1 to 1024 of one contraption type, as 32 words of 32 bits: number n is
// bit (n - 1) mod 32 of word (n - 1) div 32. Other numbers do not exist: IsFree answers false for
// them, Take and Release ignore them.

#include <array>
#include <cstdint>

class PFInstanceNumberer {
public:
    static constexpr int kMax = 1024;

    void Clear() { words_.fill(0); }
    // Takes the lowest free number and returns it; 0 (nothing taken) when all are used.
    int TakeLowestFree();
    bool IsFree(int n) const;
    void Take(int n);
    void Release(int n);
    bool HasFree() const;

private:
    std::array<uint32_t, kMax / 32> words_{};
};
