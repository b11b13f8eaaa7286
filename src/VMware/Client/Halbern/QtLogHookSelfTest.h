#pragma once
// The self-test of the application start's Qt message hook, exported for test runners and called
// by nothing in the system. It emits four Qt messages without file, line or function: a debug
// "debug..." (category "default"); a critical "Hello world!" in the category "halbern.appstart"
// when that category lets critical messages out; a debug "to hook..." while a scoped hook with the
// start's QtMsgHook is in the chain (so it is also written to "R.QtMsg"); and a warning
// "to default handler..." after that hook left the chain. It checks nothing: the log and the
// console show which road each message took. The chain of Qt message hooks is as it was when it
// returns, also when a hook's exception leaves it.

void TestQtLogHook();
