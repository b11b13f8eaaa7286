#pragma once
// A demonstration of the structure printer, exported for test runners and called by nothing in
// the system: a sample record (a name, a year, two items with a nested record holding a wide
// text, a named enumeration and a double, and a last number) printed twice to the console, each
// print followed by an empty line: on one line with doubles in their default text, then one value
// a line with doubles as ":.1f". It checks nothing; the printer's exceptions pass through.
// The second form prints to the given output with the given mode (a number) in the first item's
// nested record: 0 Relative, 1 Absolute (the sample's), any other a value without a name, which
// the printer refuses with BadLexicalCast.

namespace Utils
{
    class FmtOutput;

    namespace Pfr
    {
        void UsageExample();
        void UsageExample(FmtOutput& out, int firstItemMode);
    }
}
