/*
 * Builds the code of the two instances the header declares extern.
 */
#include "Utils/StatisticElementImpl.h"

namespace Utils
{
    template class StatisticElement<int, long long, unsigned int>;
    template class StatisticElement<double, double, unsigned int>;
}
