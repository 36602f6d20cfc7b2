// The card reads a photo with pread at the position the program sought, anywhere in 32 bits.
// Emscripten's own fd_pread (3.1.6) hands the offset's low word on as a signed number, so that
// from 2 GiB on every read fails (EINVAL, which the card reports as error 5) where the
// desktop's gives 0 bytes past the end. This one takes the offset whole, as the desktop does.
mergeInto(LibraryManager.library, {
  fd_pread__deps: ['$SYSCALLS', '$FS'],
  fd_pread: function (fd, iov, iovcnt, offset_low, offset_high, pnum) {
    try {
      var offset = offset_high * 0x100000000 + (offset_low >>> 0);
      if (offset < 0 || offset > Number.MAX_SAFE_INTEGER) {
        return {{{ cDefine('EOVERFLOW') }}};
      }
      var stream = SYSCALLS.getStreamFromFD(fd);
      var num = SYSCALLS.doReadv(stream, iov, iovcnt, offset);
      {{{ makeSetValue('pnum', 0, 'num', 'i32') }}};
      return 0;
    } catch (e) {
      if (typeof FS == 'undefined' || !(e instanceof FS.ErrnoError)) throw e;
      return e.errno;
    }
  },
});
