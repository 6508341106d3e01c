// dumpfile.h - opening a dump file at a fixed name in a folder that other users can write to.
//
// Internal to the library (not exported). On POSIX a fixed name in a shared folder such as
// /tmp can be prepared by another local user: a symbolic link or a hard link to one of our
// files (which emptying would destroy), a FIFO (which would block the writes), or a file of
// theirs that we could write to (which would hand them the dump). openFixedDumpFile therefore
// opens the name with O_NOFOLLOW, without emptying it, checks what it got, and only then
// empties it.
#ifndef ZPB_DUMP_DUMPFILE_H
#define ZPB_DUMP_DUMPFILE_H

#include <cstdio>

// Creates path (mode 0600) or opens the file there, keeps it only when it is a regular file
// with exactly one link owned by the effective user, sets its mode to 0600, empties it and
// returns a new "w+b" stream on it, owned by the caller (fclose). On failure returns null with
// errno set: the open's own errno (ELOOP, for one, when path is a symbolic link), EINVAL when
// the file is not a regular file, EPERM when it has another owner or more than one link. The
// file is never emptied when it is refused. On Windows this is plain fopen(path, "w+b").
// path must not be null.
FILE* openFixedDumpFile(const char* path);

#endif  // ZPB_DUMP_DUMPFILE_H
