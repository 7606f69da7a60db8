// Staging folders: the folder of a run's own that its generators write
// into, made exclusively and locked while the run lives, and the stale ones
// of runs that have ended.  staging_posix.cpp and staging_windows.cpp.  A
// call that fails returns the error number (errno's kind), 0 on success.
#ifndef DESGEN_HOST_STAGING_H
#define DESGEN_HOST_STAGING_H

#include <cstddef>

// Whether a staging folder made in `folder` is one that no other user can
// redirect: `folder` and every folder above it, up to the top, belong to
// this user or to root, and none is writable by its group or by others
// unless it is sticky; so nobody else can rename the staging folder, or a
// folder above it, away and put a link to a folder of theirs in its name.
// `folder` is first resolved to its path with no links, into `resolved`
// (path_max bytes): the path to stage in, as each folder of it is then a
// folder that only this user or root can change.  Where it fails,
// `failing` (path_max bytes) names the folder that fails and `why` says
// why ("belongs to user 65534").  On Windows, no walk: true, `resolved`
// being `folder`, a limit that desgen-fragments(1) states.
bool safe_for_staging(char const *folder, char *resolved, char *failing, char *why, std::size_t why_size);

// Makes the folder `path` as the run's own staging folder, exclusively,
// and marks it as live while this process exists by a lock that the system
// drops when the process ends, however it ends.  EEXIST where the name is
// taken (or the folder was taken for a stale one before it was locked).
// One per process.
int make_staging(char const *path);

// Whether the staging folder's path still leads to the folder made and
// locked, checked after each generator, before its file is read: false
// where it was moved and something else put in its name, or there is none.
// On Windows, whether there is one.
bool staging_intact();

// The six letters and digits of the staging folder's name, which the
// output writer's new files of this run are named by; nullptr where there
// is none.
char const *staging_id();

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

// Removes from `folder` the new files that the output writer of a run
// killed outright left there: ".NAME.XXXXXX.tmp", NAME one of the `count`
// `outputs` and XXXXXX the letters of that run's staging folder, where no
// live run holds a staging folder of those letters in any of the `places`
// (a folder there that cannot be told about counts as held).  Only this
// user's files, and only regular files.
void remove_stale_new_files(char const *folder, char const *const *outputs, int count,
                            char const *const *places, int place_count);

#endif
