#pragma once
// The self-test of TaggedValue, run by the entry mode "TaggedValueTest" (registered with the
// console kept): a tagged value is made, copied and assigned as the value it wraps would be. It
// takes no arguments: any is refused with one line on the standard output
// ("TaggedValueTest: takes no arguments, <n> given") and EntryArgs::c_badArguments, and nothing
// runs. Otherwise it checks and prints nothing and returns 0: it passes when it builds and runs.
// Runs on the calling thread.

namespace Utils
{
    class ArgStringList;

    int TaggedValueSelfTest(const ArgStringList& args);
}
