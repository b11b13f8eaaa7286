#pragma once
// Three-way comparison helpers and the comparison mixin.
//
// CompareToInt(a, b): 1 when a > b, -1 when a < b, else 0.
// CompareContToInt(a, b, cmp): the first non-zero element result; when one sequence is a prefix
// of the other the longer one is greater; 0 when both end together.
// ComparableT<T>: an empty base (no data, no virtual operation) that gives T the operators
// == != < > <= >= in terms of T's own `int Compare(const T& other) const`.

#include <iterator>

namespace Utils
{
    template<class T>
    int CompareToInt(const T& a, const T& b)
    {
        if (b < a)
            return 1;
        if (a < b)
            return -1;
        return 0;
    }

    template<class TCont, class TCmp>
    int CompareContToInt(const TCont& a, const TCont& b, TCmp cmp)
    {
        auto ia = std::begin(a);
        auto ib = std::begin(b);
        for (; ia != std::end(a) && ib != std::end(b); ++ia, ++ib)
        {
            const int r = cmp(*ia, *ib);
            if (r != 0)
                return r;
        }
        if (ia != std::end(a))
            return 1;
        if (ib != std::end(b))
            return -1;
        return 0;
    }

    template<class TCont>
    int CompareContToInt(const TCont& a, const TCont& b)
    {
        using Item = typename TCont::value_type;
        return CompareContToInt(a, b, [](const Item& x, const Item& y) { return CompareToInt(x, y); });
    }

    template<class T>
    class ComparableT
    {
    public:
        friend bool operator==(const T& a, const T& b) { return a.Compare(b) == 0; }
        friend bool operator!=(const T& a, const T& b) { return a.Compare(b) != 0; }
        friend bool operator<(const T& a, const T& b) { return a.Compare(b) < 0; }
        friend bool operator>(const T& a, const T& b) { return a.Compare(b) > 0; }
        friend bool operator<=(const T& a, const T& b) { return a.Compare(b) <= 0; }
        friend bool operator>=(const T& a, const T& b) { return a.Compare(b) >= 0; }

    protected:
        ComparableT() = default;
        ~ComparableT() = default;
    };
}
