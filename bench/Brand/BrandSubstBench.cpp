// Replacing brand tokens in a product text (three tokens) with tables of 20 and 2000 tokens:
// Brand::BrandSubst::Process, which goes from one occurring token to the next, beside
// Utils::SubstituteStrings walking the whole table (the reference; both give the same text).

#include <string>

#include <benchmark/benchmark.h>

#include "Brand/BrandSubst.h"

namespace
{
    const std::wstring c_text = L"Welcome to <ProgramName> by <CompanyName>; help at <URLSupport>.";

    Brand::BrandSubst Table(int entries)
    {
        Brand::BrandSubst subst;
        subst.AddOSSubst();
        subst.AddSubst(std::wstring(L"CompanyName"), L"Acme Corp", false);
        subst.AddSubst(std::wstring(L"ProgramName"), L"AcmePhone", false);
        subst.AddSubst(std::wstring(L"URLSupport"), L"https://acme.example/support", false);
        for (int i = 0; static_cast<int>(subst.SubstitutionStrings().size()) < entries; ++i)
            subst.AddSubst(L"Key" + std::to_wstring(i), L"value " + std::to_wstring(i), false);
        return subst;
    }

    void BM_BrandSubstProcess(benchmark::State& state)
    {
        const Brand::BrandSubst subst = Table(static_cast<int>(state.range(0)));
        for (auto _ : state)
            benchmark::DoNotOptimize(subst.Process(c_text, {}));
    }

    void BM_SubstituteStringsWholeTable(benchmark::State& state)
    {
        const Brand::BrandSubst subst = Table(static_cast<int>(state.range(0)));
        for (auto _ : state)
            benchmark::DoNotOptimize(Utils::SubstituteStrings(c_text, subst.SubstitutionStrings(), {}));
    }
}

BENCHMARK(BM_BrandSubstProcess)->Arg(20)->Arg(2000);
BENCHMARK(BM_SubstituteStringsWholeTable)->Arg(20)->Arg(2000);
