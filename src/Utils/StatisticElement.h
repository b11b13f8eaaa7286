#pragma once
// Accumulates a series of samples (count, sum, min, max, last, overflow flag) and renders it as one
// line chosen by a bit mask. No lock: each user keeps its elements on one thread.
//
// Instances: <int, long long, unsigned int> and <double, double, unsigned int> (built in the
// library); other instances include "Utils/StatisticElementImpl.h".
// Average, Max, Min, Last and Sum on an empty element are the fatal assertion "!Empty()".

#include <string>
#include <type_traits>

namespace Utils
{
    template<class TElement, class TAccum, class TCounter>
    class StatisticElement
    {
        static_assert(std::is_unsigned<TCounter>::value, "the counter wraps to 0 when it overflows");

    public:
        enum MaskBits
        {
            CLast = 0x01, CAvg = 0x02, CMin = 0x04, CMax = 0x08, CSum = 0x10, CCount = 0x20,
            COverflow = 0x40, CAll = 0x7F,
        };

        // Without texts: nothing to copy (objects holding several elements are made often).
        StatisticElement() = default;
        explicit StatisticElement(const std::string& prefix, const std::string& suffix = "");

        void Reset();
        void Clear() { Reset(); }

        // Inline, forced: counters on hot paths (allocators, packet loops) add a sample per
        // operation, and the compiler otherwise may keep the call.
        [[gnu::always_inline]] void Add(const TElement& value)
        {
            // One test for both rare cases: an empty element, and a counter about to wrap.
            if (static_cast<TCounter>(m_count + 1) <= 1)
                return BeginSeries(value, !Empty());
            ++m_count;
            Accumulate(static_cast<TAccum>(value));
            if (value > m_max)
                m_max = value;
            if (value < m_min)
                m_min = value;
            m_last = value;
        }
        void Add(const StatisticElement& other);
        StatisticElement& operator+=(const StatisticElement& other)
        {
            Add(other);
            return *this;
        }

        bool Empty() const { return m_count == 0; }
        TCounter Count() const { return m_count; }
        bool Overflow() const { return m_overflow; }
        TElement Average() const;
        const TElement& Max() const;
        const TElement& Min() const;
        const TElement& Last() const;
        TAccum Sum() const
        {
            if (Empty())
                AssertNotEmpty();
            return m_sum;
        }

        // prefix, then "(empty)" or for each mask bit in order "last = ", "avg = ", "min = ",
        // "max = ", "sum = ", "count = " with the value and one blank, "[!]" on overflow; suffix.
        void ToString(std::string& text, int mask) const;
        std::string ToString(int mask) const;

        static bool Mask(int flags, int bit) { return (flags & bit) != 0; }
        void UpdateMinMax(const TElement& min, const TElement& max);

    private:
        [[gnu::always_inline]] void Accumulate(const TAccum& value)
        {
            TAccum sum;
            if constexpr (std::is_integral<TAccum>::value)
            {
                // Adding 0 changes nothing and cannot overflow: no test for it.
                // Wraps instead of overflowing (undefined for signed types) and raises the flag.
                if (__builtin_add_overflow(m_sum, value, &sum))
                    m_overflow = true;
            }
            else
            {
                if (value == TAccum())
                    return;
                sum = m_sum + value;
                if ((value > TAccum() && !(sum > m_sum)) || (!(value > TAccum()) && !(sum < m_sum)))
                {
                    // A NaN sample compares false both ways: it is added and raises no flag.
                    if (value == value)
                        m_overflow = true;
                }
            }
            m_sum = sum;
        }
        void AssertNotEmpty() const;
        // A new series starting with this sample (out of line: once a series); a wrapped counter
        // keeps the overflow flag.
        void BeginSeries(TElement value, bool wrapped);

        TElement m_last{};
        TElement m_min{};
        TElement m_max{};
        TAccum m_sum{};
        TCounter m_count{};
        bool m_overflow = false;
        std::string m_prefix;
        std::string m_suffix;
    };

    extern template class StatisticElement<int, long long, unsigned int>;
    extern template class StatisticElement<double, double, unsigned int>;
}
