// Staging folders: the folder of a run's own that its generators write
// into, made exclusively and locked while the run lives, and the stale ones
// of runs that have ended.  staging_posix.cpp and staging_windows.cpp.  A
// call that fails returns the error number (errno's kind), 0 on success.
#ifndef DESGEN_HOST_STAGING_H
#define DESGEN_HOST_STAGING_H

// Makes the folder `path` as the run's own staging folder, exclusively,
// and marks it as live while this process exists by a lock that the system
// drops when the process ends, however it ends.  EEXIST where the name is
// taken (or the folder was taken for a stale one before it was locked).
// One per process.
int make_staging(char const *path);

// Removes the staging folder and everything in it, the folders that a
// generator made there too, however deep, their links removed and never
// followed; async-signal-safe (on Linux), and harmless when there is none
// or it is gone.  A stale one goes the same way.  (On Windows its files.)
void remove_staging();

// Removes the staging folders in `parent` that no live run holds, as far
// as this user may: another user's or a live run's are left alone, and so
// is every name that a run does not draw (is_temporary_name of "staging":
// ".staging." and six letters and digits, ".tmp"), a user's own folder.
void remove_stale_stagings(char const *parent);

#endif
