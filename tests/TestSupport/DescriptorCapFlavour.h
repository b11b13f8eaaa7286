#pragma once
// Whether this build can run a case under a descriptor cap (RLIMIT_NOFILE). The sanitizers need
// descriptors of their own while the program runs: UndefinedBehaviorSanitizer checks the object of
// every virtual call by writing its memory to a pipe it makes, and under the cap, where that pipe
// cannot be made, reports each call as one on an object of the wrong type ("invalid vptr") and ends
// the process (its suppressions do not reach that report here). So capped cases are built in the
// plain builds only; BV_DESCRIPTOR_CAP_CASES is 1 there, 0 in the instrumented ones.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BV_DESCRIPTOR_CAP_CASES 0
#else
#define BV_DESCRIPTOR_CAP_CASES 1
#endif
