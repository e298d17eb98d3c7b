// Runs a program as on Linux 3.10: every system call the kernel gained after
// 3.10 fails with ENOSYS, as it does where the kernel lacks it, for the
// program and everything it starts.
//
// On x86-64 and on arm64 the calls are numbered in the order they were
// added, and 3.10's last was finit_module (313 on x86-64, 273 in arm64's
// generic numbering), so the filter refuses every number above it (on
// x86-64 the x32 numbers too). The calls a current glibc reaches for first
// all lie there (kBlocked below).
#if !defined(__x86_64__) && !defined(__aarch64__)
#error "the filter knows the x86-64 and arm64 numberings only"
#endif

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
constexpr unsigned kFirstAfter310 = 314;
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#else
constexpr unsigned kFirstAfter310 = 274;
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#endif

// clang-format off
constexpr long kBlocked[] = {
    SYS_getrandom,    SYS_memfd_create,       SYS_statx,
    SYS_rseq,         SYS_pidfd_send_signal,  SYS_pidfd_open,
    SYS_clone3,       SYS_close_range,        SYS_openat2,
    SYS_faccessat2,   SYS_epoll_pwait2,       SYS_futex_waitv,
};
// clang-format on

constexpr bool allBlocked() {
  for (long nr : kBlocked) {
    if (nr < kFirstAfter310) return false;
  }
  return true;
}
static_assert(allBlocked(), "a call glibc falls back from is let through");
static_assert(SYS_finit_module == kFirstAfter310 - 1);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s PROGRAM [ARG]...\n", argv[0]);
    return 64;
  }
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kFirstAfter310, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]),
                     code};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    fprintf(stderr, "old_kernel_exec: seccomp: %s\n", strerror(errno));
    return 70;
  }
  execv(argv[1], argv + 1);
  fprintf(stderr, "old_kernel_exec: %s: %s\n", argv[1], strerror(errno));
  return 127;
}
