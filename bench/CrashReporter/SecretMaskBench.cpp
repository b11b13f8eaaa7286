// The masking of secrets in a crash report's texts: 10 MB of text against 200 secrets (long ones
// hidden anywhere, short ones where they stand whole, some occurring, some overlapping), the text
// that made a search per secret quadratic (2 MB of "0" against 4096 "0"s and a "1"), and as the
// reference a copy of the 10 MB text, which the masking makes anyway.
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "CrashReporter/CrashFileSaver.h"

namespace
{
    const std::size_t c_textChars = 10u << 20;
    const std::size_t c_secrets = 200;

    std::wstring RandomWord(std::mt19937& gen, std::size_t length)
    {
        static const wchar_t c_chars[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
        std::uniform_int_distribution<std::size_t> pick(0, sizeof(c_chars) / sizeof(c_chars[0]) - 2);
        std::wstring word;
        for (std::size_t i = 0; i < length; ++i)
            word.push_back(c_chars[pick(gen)]);
        return word;
    }

    // Half of the secrets of 8 to 40 characters, half of 4 to 7.
    std::vector<std::wstring> Secrets()
    {
        std::mt19937 gen(7);
        std::vector<std::wstring> secrets;
        for (std::size_t i = 0; i < c_secrets; ++i)
            secrets.push_back(RandomWord(gen, i % 2 == 0 ? 8 + i % 33 : 4 + i % 4));
        return secrets;
    }

    // Log-like lines of words; every 50th word a secret, every 200th two secrets run into each
    // other (the second starting with the first one's last characters).
    std::wstring Text(const std::vector<std::wstring>& secrets)
    {
        std::mt19937 gen(11);
        std::uniform_int_distribution<std::size_t> length(1, 12);
        std::uniform_int_distribution<std::size_t> which(0, secrets.size() - 1);
        std::wstring text;
        text.reserve(c_textChars + 100);
        for (std::size_t word = 0; text.size() < c_textChars; ++word)
        {
            if (word % 200 == 0)
                text += secrets[which(gen)] + secrets[which(gen)];
            else if (word % 50 == 0)
                text += secrets[which(gen)];
            else
                text += RandomWord(gen, length(gen));
            text.push_back(word % 12 == 11 ? L'\n' : L' ');
        }
        return text;
    }

    void BM_MaskTenMegabytesTwoHundredSecrets(benchmark::State& state)
    {
        const std::vector<std::wstring> secrets = Secrets();
        const std::wstring text = Text(secrets);
        std::size_t hidden = 0;
        for (auto _ : state)
        {
            const std::wstring masked = CrashReporter::CrashFileSaver::WithoutSecrets(text, secrets, {});
            hidden = text.size() - masked.size();
            benchmark::DoNotOptimize(masked.data());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * sizeof(wchar_t)));
        state.counters["chars_removed"] = static_cast<double>(hidden);
    }
    BENCHMARK(BM_MaskTenMegabytesTwoHundredSecrets)->Unit(benchmark::kMillisecond);

    void BM_MaskReferenceCopyOfTheText(benchmark::State& state)
    {
        const std::wstring text = Text(Secrets());
        for (auto _ : state)
        {
            std::wstring copy;
            copy.reserve(text.size());
            copy.append(text);
            benchmark::DoNotOptimize(copy.data());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * sizeof(wchar_t)));
    }
    BENCHMARK(BM_MaskReferenceCopyOfTheText)->Unit(benchmark::kMillisecond);

    void BM_MaskTwoMegabytesOfZerosAgainstALongAlmostMatch(benchmark::State& state)
    {
        const std::wstring text(2u << 20, L'0');
        const std::vector<std::wstring> secrets = {std::wstring(4096, L'0') + L"1"};
        for (auto _ : state)
            benchmark::DoNotOptimize(CrashReporter::CrashFileSaver::WithoutSecrets(text, secrets, {}).data());
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * sizeof(wchar_t)));
    }
    BENCHMARK(BM_MaskTwoMegabytesOfZerosAgainstALongAlmostMatch)->Unit(benchmark::kMillisecond);
}
