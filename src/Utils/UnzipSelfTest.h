#pragma once
// A demonstration of Unzip, exported for test runners and called by nothing in the system: the
// folders and JPEG pictures of the archive at 'zipPath' (by name: ".jpg" / ".jpeg" in any case;
// by content: "JFIF" at bytes 6 to 9 of an entry's first 16 bytes) are extracted into "ext" beside
// the archive, names decoded as "IBM 866", existing files not overwritten, at most
// Unzip::c_defaultSizeLimit bytes in all. Checks nothing itself:
// Unzip's exceptions (FileExists for a file already there, ...) pass through.

#include <QString>

namespace Utils
{
    void RunUnzipTest(QString zipPath);
}
