// The main of a fuzz target built without libFuzzer: runs the target once over every input file
// given, or every file of every folder given (in name order), and exits 0 when none of them
// crashed it. The sanitized test build links each target with it, so the seed corpora run with
// the tests; libFuzzer's own main does the fuzzing in the fuzz build.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace
{
    namespace fs = std::filesystem;

    bool CollectInputs(const fs::path& arg, std::vector<fs::path>& inputs)
    {
        std::error_code ec;
        if (fs::is_regular_file(arg, ec))
        {
            inputs.push_back(arg);
            return true;
        }
        if (!fs::is_directory(arg, ec))
        {
            std::fprintf(stderr, "fuzz replay: '%s' is neither a file nor a folder\n", arg.c_str());
            return false;
        }
        std::vector<fs::path> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(arg, ec))
        {
            if (entry.is_regular_file(ec))
                found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        inputs.insert(inputs.end(), found.begin(), found.end());
        return true;
    }

    bool ReadInput(const fs::path& path, std::vector<std::uint8_t>& bytes)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !in.bad();
    }
}

int main(int argc, char** argv)
{
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        if (!CollectInputs(argv[i], inputs))
            return 2;
    }
    if (inputs.empty())
    {
        std::fprintf(stderr, "fuzz replay: no inputs\n");
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    for (const fs::path& input : inputs)
    {
        if (!ReadInput(input, bytes))
        {
            std::fprintf(stderr, "fuzz replay: cannot read '%s'\n", input.c_str());
            return 2;
        }
        // A block of its own size (never null, also when empty), so a read past the end is caught
        // as it is under libFuzzer.
        const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
    }
    std::printf("fuzz replay: %zu inputs ran\n", inputs.size());
    return 0;
}
