// Date and time text: Utils::DateTime under letter patterns ("2024-03-05 09:05:07.042") beside
// Boost.DateTime's time facet writing the same fields through a string stream (with six fraction
// digits). The facet's stream is made once and reused (its cheapest use); the crash report makes a
// fresh one each time, which BM_Boost_FacetFreshStream shows.

#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "Utils/UtilsDateTime.h"

namespace
{
    namespace pt = boost::posix_time;

    const char* const c_facetFormat = "%Y-%m-%d %H:%M:%S.%f";

    pt::ptime Moment(int i)
    {
        return pt::ptime(boost::gregorian::date(2024, 3, 5),
                         pt::time_duration(9, 5, 7) + pt::milliseconds(i % 1000));
    }

    std::locale FacetLocale()
    {
        auto* facet = new pt::time_facet(c_facetFormat);
        facet->time_duration_format("%H:%M:%S");
        return std::locale(std::locale::classic(), facet);
    }

    void BM_Utils_DateTimeToString(benchmark::State& state)
    {
        int i = 0;
        for (auto _ : state)
        {
            const Utils::DateTime dt(Utils::Date(2024, 3, 5), Utils::Time(9, 5, 7, static_cast<Platform::word>(i++ % 1000)));
            std::string text = dt.ToString("yyyy-MM-dd", "HH:mm:ss.zzz");
            benchmark::DoNotOptimize(text);
        }
    }

    void BM_Boost_Facet(benchmark::State& state)
    {
        std::ostringstream out;
        out.imbue(FacetLocale());
        int i = 0;
        for (auto _ : state)
        {
            out.str(std::string());
            out << Moment(i++);
            std::string text = out.str();
            benchmark::DoNotOptimize(text);
        }
    }

    void BM_Boost_FacetFreshStream(benchmark::State& state)
    {
        const std::locale locale = FacetLocale();
        int i = 0;
        for (auto _ : state)
        {
            std::ostringstream out;
            out.imbue(locale);
            out << Moment(i++);
            std::string text = out.str();
            benchmark::DoNotOptimize(text);
        }
    }
}

BENCHMARK(BM_Utils_DateTimeToString);
BENCHMARK(BM_Boost_Facet);
BENCHMARK(BM_Boost_FacetFreshStream);
