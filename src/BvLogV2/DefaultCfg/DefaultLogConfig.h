#pragma once
// The directions a new log root starts with, installed before its root node exists, so that every
// record is kept until the application's log set-up replaces them:
//  - "tmp-file": CSV lines in a plain log file with an automatic name in the system temporary
//    folder (QDir::tempPath()), opened owner-only without following links (a shared folder).
//    When that file cannot be made (the folder missing, read-only, full) the direction is left
//    out and one line says so on the standard error stream ("BvLog: no early log file in
//    '<folder>' (<reason>); the early log is kept in memory only"): the log starts all the same;
//  - "mem-store": a FormatterCollector keeping every record, with a DevNull device.
// The set-up finds the file as the first direction whose device is a LogFileOutputBase and the
// store as the first direction whose formatter is a FormatterCollector.
//
// A delayed initialiser (priority 0) gives the process-wide root's detached-children check the
// application's debug mode (AppUtils::AppDebugMode; off while no executable is recorded).

namespace BvLogV2
{
    class LogDirections;
    class LogRoot;

    // Called by the LogRoot constructor: root.ChangeDirections(AddDefaultDirections). A file that
    // cannot be made does not raise (see above).
    void DefaultLogConfig(LogRoot& root);

    // The direction function of DefaultLogConfig.
    void AddDefaultDirections(LogDirections& directions);

    // Drops the "tmp-file" direction of the process-wide root and deletes its file (after the
    // device has been released). Nothing to do without such a direction; a "tmp-file" whose
    // device is no file output stays and is reported as the warning "cast error".
    void DeleteDefaultTmpFile();
}
