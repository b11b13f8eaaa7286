#pragma once
// The self-test of the soft assertions, exported for test runners and called by nothing in the
// system. It never returns normally. Under the default policy its first failing check (an index
// past the end of a one-element list, "bad index 1 for size 1") ends the process. Under a
// reporting policy installed beforehand (ESS::AssertElse::SetHook) it hands that policy 17
// reports: two failed index checks, one index check whose fallback raises ESS::Exception (caught
// inside), and twice the seven message forms of a failing "false" (an empty message, then "42"
// plain and formatted, narrow and wide); then it raises ESS::NoReturnException "No return!".
// Built beside the error subsystem in a library of its own, since it writes a trace record into
// the log.

namespace ESS
{
    [[noreturn]] void RunEssAssertElseTests();
}
