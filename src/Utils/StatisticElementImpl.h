/*
 * Computes the out-of-line part of a sample series: starting it, merging two, reading the results
 * and printing them. The inline Add in the class handles the ordinary sample and passes the first
 * one, or one that would wrap the counter, to BeginSeries. A count of 0 alone marks the series as
 * empty, so min, max and last mean something only while the count is not 0.
 */
#pragma once
// Member definitions of Utils::StatisticElement, for instances beyond the two the library builds.

#include <sstream>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StatisticElement.h"

namespace Utils
{
    template<class E, class A, class C>
    StatisticElement<E, A, C>::StatisticElement(const std::string& prefix, const std::string& suffix)
        : m_prefix(prefix), m_suffix(suffix)
    {
    }

    template<class E, class A, class C>
    void StatisticElement<E, A, C>::Reset()
    {
        // Min, max and last keep their old values here; BeginSeries or a merge overwrites them
        // before they can be read again.
        m_count = 0;
        m_sum = A();
        m_overflow = false;
    }

    template<class E, class A, class C>
    void StatisticElement<E, A, C>::BeginSeries(E value, bool wrapped)
    {
        Reset();
        // Must follow Reset, which clears the flag. With a 32-bit counter at 4294967295 the next
        // sample starts a new series: count 1, flag raised.
        m_overflow = wrapped;
        m_min = m_max = m_last = value;
        m_count = 1;
        Accumulate(static_cast<A>(value));
    }

    template<class E, class A, class C>
    void StatisticElement<E, A, C>::Add(const StatisticElement& other)
    {
        if (other.Empty())
            return;
        if (Empty())
        {
            *this = other;
            return;
        }
        // The unsigned sum wraps and the other count is not 0, so a result not above m_count means
        // a wrap: 4294967290 + 10 gives 4. The merged series is then replaced by the other one, as
        // BeginSeries does for one sample.
        const C newCount = static_cast<C>(m_count + other.m_count);
        if (newCount <= m_count)
        {
            *this = other;
            m_overflow = true;
            return;
        }
        if (other.m_max > m_max)
            m_max = other.m_max;
        if (other.m_min < m_min)
            m_min = other.m_min;
        const bool otherOverflow = other.m_overflow;
        Accumulate(other.m_sum);
        // Accumulate can only raise the flag, so an overflow from either series or from this
        // addition is kept.
        m_overflow = m_overflow || otherOverflow;
        m_last = other.m_last;
        m_count = newCount;
    }

    template<class E, class A, class C>
    void StatisticElement<E, A, C>::AssertNotEmpty() const
    {
        ESS_ASSERT(!Empty());
    }

    template<class E, class A, class C>
    E StatisticElement<E, A, C>::Average() const
    {
        AssertNotEmpty();
        // Divides in the accumulator type; an integral one truncates towards zero, so 1, 2 and 4
        // (sum 7) average 2.
        return static_cast<E>(m_sum / static_cast<A>(m_count));
    }

    template<class E, class A, class C>
    const E& StatisticElement<E, A, C>::Max() const
    {
        AssertNotEmpty();
        return m_max;
    }

    template<class E, class A, class C>
    const E& StatisticElement<E, A, C>::Min() const
    {
        AssertNotEmpty();
        return m_min;
    }

    template<class E, class A, class C>
    const E& StatisticElement<E, A, C>::Last() const
    {
        AssertNotEmpty();
        return m_last;
    }

    template<class E, class A, class C>
    void StatisticElement<E, A, C>::ToString(std::string& text, int mask) const
    {
        std::ostringstream out;
        // For samples 1, 2, 4 of the int instance, CAvg | CCount gives "avg = 2 count = 3 "
        // between the two texts, trailing blank included.
        out << m_prefix;
        if (Empty())
        {
            out << "(empty)";
        }
        else
        {
            if (Mask(mask, CLast))
                out << "last = " << m_last << " ";
            if (Mask(mask, CAvg))
                out << "avg = " << (m_sum / static_cast<A>(m_count)) << " ";
            if (Mask(mask, CMin))
                out << "min = " << m_min << " ";
            if (Mask(mask, CMax))
                out << "max = " << m_max << " ";
            if (Mask(mask, CSum))
                out << "sum = " << m_sum << " ";
            if (Mask(mask, CCount))
                out << "count = " << m_count << " ";
            if (Mask(mask, COverflow) && m_overflow)
                out << "[!]";
        }
        out << m_suffix;
        text = out.str();
    }

    template<class E, class A, class C>
    std::string StatisticElement<E, A, C>::ToString(int mask) const
    {
        std::string text;
        ToString(text, mask);
        return text;
    }

    // Widens the range without counting a sample. On an empty element the effect is lost, since
    // the next sample sets both bounds anew.
    template<class E, class A, class C>
    void StatisticElement<E, A, C>::UpdateMinMax(const E& min, const E& max)
    {
        if (max > m_max)
            m_max = max;
        if (min < m_min)
            m_min = min;
    }
}
