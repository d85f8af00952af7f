/*
 * Keeps used numbers as set bits and scans from the lowest word up, so a released number is handed
 * out again before any higher free one.
 */
#include "patch/PFInstanceNumberer.h"

int PFInstanceNumberer::TakeLowestFree()
{
    for (std::size_t w = 0; w < words_.size(); ++w) {
        if (words_[w] == 0xFFFFFFFFu)
            continue;
        for (int bit = 0; bit < 32; ++bit) {
            if ((words_[w] & (1u << bit)) == 0) {
                words_[w] |= 1u << bit;
                // Bit 3 of word 2 gives 2 * 32 + 3 + 1 = 68; the + 1 leaves 0 to mean that nothing
                // was taken.
                return static_cast<int>(w) * 32 + bit + 1;
            }
        }
    }
    return 0;
}

bool PFInstanceNumberer::IsFree(int n) const
{
    if (n < 1 || n > kMax)
        return false;
    return (words_[static_cast<std::size_t>(n - 1) / 32] & (1u << ((n - 1) % 32))) == 0;
}

void PFInstanceNumberer::Take(int n)
{
    if (n >= 1 && n <= kMax)
        words_[static_cast<std::size_t>(n - 1) / 32] |= 1u << ((n - 1) % 32);
}

void PFInstanceNumberer::Release(int n)
{
    if (n >= 1 && n <= kMax)
        words_[static_cast<std::size_t>(n - 1) / 32] &= ~(1u << ((n - 1) % 32));
}

bool PFInstanceNumberer::HasFree() const
{
    for (uint32_t word : words_) {
        if (word != 0xFFFFFFFFu)
            return true;
    }
    return false;
}
