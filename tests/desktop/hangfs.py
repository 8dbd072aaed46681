#!/usr/bin/python3
# A passthrough file system for the desktop tests: a drive on which one file,
# or one folder's listing, does not answer.
#
#   hangfs.py SOURCE MOUNTPOINT CONTROL STUCK
#
# Everything under MOUNTPOINT is SOURCE, except that the open, read and write
# of the entry STUCK (a path relative to SOURCE) and the listing of STUCK when
# it is a folder wait until the file CONTROL/release exists, as a drive stuck
# in the kernel does: the caller's system call does not return. When such a
# call begins to wait, CONTROL/waiting-<operation> is made, so that the test
# knows the program is caught; when it goes on, CONTROL/passed-<operation>;
# when the program closes the stuck file, CONTROL/closed.
# The file system runs in the foreground until it is unmounted (fusermount
# -u) or killed; a wait ends early when the file system is being ended.
import errno
import os
import sys
import threading
import time

import fusepy


class HangFs(fusepy.Operations):
    def __init__(self, source, control, stuck):
        self.source = os.path.realpath(source)
        self.control = control
        self.stuck = "/" + stuck.strip("/")
        self.ending = threading.Event()

    def _real(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def _mark(self, name):
        with open(os.path.join(self.control, name), "w"):
            pass

    def _hold(self, path, operation):
        if path != self.stuck:
            return
        self._mark("waiting-" + operation)
        release = os.path.join(self.control, "release")
        while not os.path.exists(release) and not self.ending.is_set():
            time.sleep(0.02)
        self._mark("passed-" + operation)

    # ------------------------------------------------------------ folders

    def readdir(self, path, fh):
        self._hold(path, "readdir")
        return [".", ".."] + os.listdir(self._real(path))

    def mkdir(self, path, mode):
        os.mkdir(self._real(path), mode)

    def rmdir(self, path):
        os.rmdir(self._real(path))

    # ------------------------------------------------------------ entries

    def getattr(self, path, fh=None):
        st = os.lstat(self._real(path))
        keys = ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size",
                "st_atime", "st_mtime", "st_ctime", "st_ino")
        out = {k: getattr(st, k) for k in keys}
        for k in ("st_atime", "st_mtime", "st_ctime"):
            out[k] = getattr(st, k + "_ns") / 1e9
        return out

    def access(self, path, amode):
        if not os.access(self._real(path), amode):
            raise fusepy.FuseOSError(errno.EACCES)

    def chmod(self, path, mode):
        os.chmod(self._real(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self._real(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self._real(path), times)

    def readlink(self, path):
        return os.readlink(self._real(path))

    def symlink(self, target, source):
        os.symlink(source, self._real(target))

    def link(self, target, source):
        os.link(self._real(source), self._real(target))

    def unlink(self, path):
        os.unlink(self._real(path))

    def rename(self, old, new):
        os.rename(self._real(old), self._real(new))

    def statfs(self, path):
        sv = os.statvfs(self._real(path))
        keys = ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail",
                "f_ffree", "f_files", "f_flag", "f_frsize", "f_namemax")
        return {k: getattr(sv, k) for k in keys}

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            with open(self._real(path), "r+b") as f:
                f.truncate(length)

    # ------------------------------------------------------------ files

    def open(self, path, flags):
        self._hold(path, "open")
        return os.open(self._real(path), flags)

    def create(self, path, mode, fi=None):
        return os.open(self._real(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        self._hold(path, "read")
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        self._hold(path, "write")
        return os.pwrite(fh, data, offset)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        if datasync:
            os.fdatasync(fh)
        else:
            os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)
        if path == self.stuck:
            self._mark("closed")


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: hangfs.py SOURCE MOUNTPOINT CONTROL STUCK")
    source, mountpoint, control, stuck = sys.argv[1:]
    fs = HangFs(source, control, stuck)
    try:
        # Threads, so that the other files answer while one waits; no cached
        # entries, so that the program sees each change at once.
        fusepy.FUSE(fs, mountpoint, foreground=True, nothreads=False,
                    entry_timeout=0, attr_timeout=0, fsname="hangfs")
    finally:
        fs.ending.set()


if __name__ == "__main__":
    main()
