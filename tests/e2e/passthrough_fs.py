"""A FUSE file system that passes every call through to a folder:
    passthrough_fs.py BACKING MOUNTPOINT
Mounted in the foreground; prints "mounted" once the mount answers. Stopped
(SIGSTOP) it leaves every call on the mount waiting; killed, every call
fails. Needs Debian's fusepy (python3-fusepy)."""
import errno
import os
import sys

import fusepy


class Passthrough(fusepy.Operations):
    use_ns = True

    def __init__(self, backing):
        self.backing = backing

    def real(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def __call__(self, op, *args):
        try:
            return super().__call__(op, *args)
        except OSError as error:
            raise fusepy.FuseOSError(error.errno or errno.EIO)

    def getattr(self, path, fh=None):
        info = os.lstat(self.real(path)) if fh is None else os.fstat(fh)
        # Times in nanoseconds (use_ns).
        return {key: getattr(info, key) for key in ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_ino")} | {
            "st_atime": info.st_atime_ns, "st_mtime": info.st_mtime_ns, "st_ctime": info.st_ctime_ns}

    def access(self, path, mode):
        if not os.access(self.real(path), mode):
            raise fusepy.FuseOSError(errno.EACCES)

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self.real(path))

    def readlink(self, path):
        return os.readlink(self.real(path))

    def mkdir(self, path, mode):
        os.mkdir(self.real(path), mode)

    def rmdir(self, path):
        os.rmdir(self.real(path))

    def unlink(self, path):
        os.unlink(self.real(path))

    def symlink(self, target, source):
        os.symlink(source, self.real(target))

    def rename(self, old, new):
        os.rename(self.real(old), self.real(new))

    def link(self, target, source):
        os.link(self.real(source), self.real(target))

    def chmod(self, path, mode):
        os.chmod(self.real(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self.real(path), uid, gid)

    def truncate(self, path, length, fh=None):
        if fh is None:
            os.truncate(self.real(path), length)
        else:
            os.ftruncate(fh, length)

    def utimens(self, path, times=None):
        os.utime(self.real(path), ns=times)

    def statfs(self, path):
        info = os.statvfs(self.real(path))
        return {key: getattr(info, key) for key in ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail",
                                                    "f_ffree", "f_files", "f_flag", "f_frsize", "f_namemax")}

    def open(self, path, flags):
        return os.open(self.real(path), flags)

    def create(self, path, mode, fi=None):
        return os.open(self.real(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        if datasync:
            os.fdatasync(fh)
        else:
            os.fsync(fh)
        return 0

    def release(self, path, fh):
        os.close(fh)
        return 0


class Announce(Passthrough):
    def init(self, path):
        print("mounted", flush=True)


def main():
    backing, mountpoint = sys.argv[1], sys.argv[2]
    fusepy.FUSE(Announce(os.path.realpath(backing)), mountpoint, foreground=True, nothreads=False,
                allow_other=True, default_permissions=True)


if __name__ == "__main__":
    main()
