#include "core/system/sandbox/seccomp_filter.h"

#include <errno.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace fernwick::sandbox {

namespace {

struct FilterFree {
  void operator()(void* ctx) const { seccomp_release(static_cast<scmp_filter_ctx>(ctx)); }
};

base::Status Check(int rc, const char* what) {
  if (rc < 0) return base::FailErrno(std::string("sandbox: seccomp ") + what, -rc);
  return base::Ok();
}

}  // namespace

base::Result<int> SeccompFilterFd() {
  std::unique_ptr<void, FilterFree> ctx(seccomp_init(SCMP_ACT_ALLOW));
  if (!ctx) return base::Fail("sandbox: seccomp filter cannot be made");
  scmp_filter_ctx f = ctx.get();
  TRY(Check(seccomp_attr_set(f, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL), "bad-arch action"));
  for (int call : {SCMP_SYS(socket), SCMP_SYS(socketpair)}) {
    TRY(Check(seccomp_rule_add(f, SCMP_ACT_ERRNO(EACCES), call, 1, SCMP_A0(SCMP_CMP_NE, AF_UNIX)), "socket rule"));
  }
  for (int call : {SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev)}) {
    TRY(Check(seccomp_rule_add(f, SCMP_ACT_ERRNO(EPERM), call, 0), "process rule"));
  }
  // No process of its own: threads only (a clone that shares the thread
  // group). clone3 carries its flags in memory the filter cannot read, so
  // it is refused as absent (ENOSYS), and the C library falls back to clone.
  TRY(Check(seccomp_rule_add(f, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                             SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)),
            "process rule"));
  for (int call : {SCMP_SYS(fork), SCMP_SYS(vfork)}) {
    TRY(Check(seccomp_rule_add(f, SCMP_ACT_ERRNO(EPERM), call, 0), "process rule"));
  }
  TRY(Check(seccomp_rule_add(f, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0), "process rule"));
  // The terminal of the session the program shares with Fernwick: no input
  // pushed into it, no console selection pasted, no taking the foreground
  // (which would let it read what is typed there). The kernel reads the
  // request as 32 bits, so only those are compared: higher bits set cannot
  // slip a request past its rule.
  for (unsigned long request : {TIOCSTI, TIOCLINUX, TIOCSPGRP}) {
    TRY(Check(seccomp_rule_add(f, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1,
                               SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffffUL, request)),
              "terminal rule"));
  }
  int fd = memfd_create("fernwick-seccomp", MFD_CLOEXEC);
  if (fd < 0) return base::FailErrno("sandbox: memfd_create", errno);
  if (auto st = Check(seccomp_export_bpf(f, fd), "export"); !st) {
    close(fd);
    return std::unexpected(st.error());
  }
  if (lseek(fd, 0, SEEK_SET) != 0) {
    int err = errno;
    close(fd);
    return base::FailErrno("sandbox: seccomp filter rewind", err);
  }
  return fd;
}

}  // namespace fernwick::sandbox
