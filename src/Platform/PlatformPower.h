#pragma once
// Keeping the system awake while media is in use. Calls do not nest: one release undoes any number
// of preventions. Any thread (serialised).

namespace Platform
{
    // true: holds one "Media used." assertion against idle sleep (made when none is held; the
    // result says whether that worked); false: releases it and returns true.
    bool PreventSleep(bool prevent);
}
