#include "platform/linux/sandbox_launcher/system_call_filter.h"

#include <seccomp.h>

#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestro::SystemCallFilter {

namespace {

// What a call that is not allowed answers: the answer of a kernel that lacks it, on which every
// library falls back to an older call (or goes without).
constexpr int kNotAllowed = ENOSYS;

struct Context {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(kNotAllowed));
  ~Context() {
    if (filter != nullptr) seccomp_release(filter);
  }
};

// Where clone(2) takes its flags: its first argument, but the second on s390.
#if defined(__s390__) || defined(__s390x__)
constexpr unsigned kCloneFlagsArgument = 1;
#else
constexpr unsigned kCloneFlagsArgument = 0;
#endif

using Names = std::initializer_list<const char*>;

class Rules {
 public:
  // `multiplexed`: the filter's architectures name the socket calls under socketcall too (32-bit
  // x86), which libseccomp then judges by the call alone.
  Rules(scmp_filter_ctx filter, bool multiplexed) : filter_(filter), multiplexed_(multiplexed) {}
  bool multiplexed() const { return multiplexed_; }

  // Each call, whatever its arguments. A name this libseccomp does not know (a call newer than
  // it) stays refused, as every unnamed call is.
  void allow(Names names) {
    for (const char* name : names)
      if (const int call = seccomp_syscall_resolve_name(name); call != __NR_SCMP_ERROR)
        add(name, call, SCMP_ACT_ALLOW, nullptr);
  }
  // The call when `argument` has none of the bits of `mask` set.
  void allowWithout(const char* name, unsigned argument, std::uint64_t mask) { allowMasked(name, argument, mask, 0); }
  // The call when `argument` & `mask` == `value`.
  void allowMasked(const char* name, unsigned argument, std::uint64_t mask, std::uint64_t value) {
    const scmp_arg_cmp comparison{argument, SCMP_CMP_MASKED_EQ, mask, value};
    add(name, known(name), SCMP_ACT_ALLOW, &comparison);
  }

  // The whole call. Refused as every call not allowed is (ENOSYS) unless `error` says otherwise;
  // named all the same, so that a call the filter must refuse can never be allowed by mistake.
  void refuse(const char* name, int error = EPERM) {
    const int call = known(name);
    if (error != kNotAllowed) add(name, call, SCMP_ACT_ERRNO(error), nullptr);
    else refused_.push_back(call);
  }
  void refuse(Names names, int error = EPERM) {
    for (const char* name : names) refuse(name, error);
  }
  // The call when `argument` has every bit of `bits` set.
  void refuseWithBits(const char* name, unsigned argument, std::uint64_t bits) {
    refuseMasked(name, argument, bits, bits);
  }
  // The call when `argument` & `mask` == `value`.
  void refuseMasked(const char* name, unsigned argument, std::uint64_t mask, std::uint64_t value) {
    const scmp_arg_cmp comparison{argument, SCMP_CMP_MASKED_EQ, mask, value};
    add(name, known(name), SCMP_ACT_ERRNO(EPERM), &comparison);
  }
  void refuseAbove(const char* name, unsigned argument, std::uint64_t bound) {
    const scmp_arg_cmp comparison{argument, SCMP_CMP_GT, bound, 0};
    add(name, known(name), SCMP_ACT_ERRNO(EPERM), &comparison);
  }
  // The call by `argument` read as the kernel reads an int (its low 32 bits, so that higher bits
  // hide nothing from the filter): allowed for each of `values` and refused for every other
  // value, or the other way round. A rule that allows the whole call would overrule those that
  // refuse part of it, and the filter compares no argument as "not equal" under a mask: every
  // other value is named as one that differs from `values` in a bit they all share, or else
  // agrees on those bits and differs in the others.
  enum class Values { allowed, refused };
  void split(const char* name, unsigned argument, std::initializer_list<std::uint64_t> values, Values these) {
    const auto rule = [&](std::uint64_t mask, std::uint64_t value, bool allowed) {
      if (allowed) allowMasked(name, argument, mask, value);
      else refuseMasked(name, argument, mask, value);
    };
    const bool othersAllowed = these == Values::refused;
    const std::uint64_t first = *values.begin();
    std::uint64_t varying = 0;
    for (std::uint64_t value : values) varying |= value ^ first;
    const std::uint64_t shared = first & ~varying;
    for (unsigned bit = 0; bit < 32; ++bit)
      if (const std::uint64_t mask = std::uint64_t{1} << bit; (varying & mask) == 0) rule(mask, ~shared & mask, othersAllowed);
    // Each combination of the varying bits (a subset of them, walked as the subsets of a mask are).
    for (std::uint64_t subset = varying;; subset = (subset - 1) & varying) {
      bool named = false;
      for (std::uint64_t value : values) named = named || (shared | subset) == value;
      rule(0xffffffffULL, shared | subset, named != othersAllowed);
      if (subset == 0) break;
    }
  }

  // The first failure, or nothing: also a call named as refused that a rule allows.
  std::optional<std::string> failure() const {
    if (failure_) return failure_;
    for (int call : refused_)
      for (int allowed : allowed_)
        if (call == allowed) return std::string("the system call ") + seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, call) + " is both allowed and refused";
    return std::nullopt;
  }

 private:
  int known(const char* name) {
    const int call = seccomp_syscall_resolve_name(name);
    if (call == __NR_SCMP_ERROR && !failure_) failure_ = std::string("libseccomp does not know the system call ") + name;
    return call;
  }

  void add(const char* name, int call, std::uint32_t action, const scmp_arg_cmp* comparison) {
    if (failure_ || call == __NR_SCMP_ERROR) return;
    if (action == SCMP_ACT_ALLOW) allowed_.push_back(call);
    const int result = comparison == nullptr ? seccomp_rule_add(filter_, action, call, 0)
                                             : seccomp_rule_add_array(filter_, action, call, 1, comparison);
    if (result < 0) failure_ = std::string("cannot filter ") + name + ": " + std::strerror(-result);
  }

  scmp_filter_ctx filter_;
  bool multiplexed_;
  std::optional<std::string> failure_;
  std::vector<int> allowed_;
  std::vector<int> refused_;
};

void allowFiles(Rules& rules) {
  // Files and folders: reading, writing and moving data, their names, owners, times and extended
  // attributes (the kernel keeps the privileged ones, file capabilities among them, to those
  // with the privilege, which the command never has). What opens, makes or changes a mode is
  // judged apart (allowModesWithoutSetId).
  rules.allow({"read", "write", "readv", "writev", "pread64", "pwrite64", "preadv", "preadv2", "pwritev", "pwritev2",
               "lseek", "_llseek", "close", "close_range", "dup", "dup2", "dup3", "fcntl", "fcntl64", "flock", "fsync",
               "fdatasync", "sync", "syncfs", "sync_file_range", "fadvise64", "fadvise64_64", "fallocate", "ftruncate",
               "ftruncate64", "truncate", "truncate64", "readahead", "sendfile", "sendfile64", "copy_file_range",
               "splice", "tee", "vmsplice", "stat", "stat64", "lstat", "lstat64", "fstat", "fstat64", "newfstatat",
               "fstatat64", "statx", "statfs", "statfs64", "fstatfs", "fstatfs64", "access", "faccessat", "faccessat2",
               "getdents", "getdents64", "getcwd", "chdir", "fchdir", "readlink", "readlinkat", "rename", "renameat",
               "renameat2", "link", "linkat", "symlink", "symlinkat", "unlink", "unlinkat", "rmdir", "chown", "chown32",
               "fchown", "fchown32", "fchownat", "lchown", "lchown32", "umask", "utime", "utimes", "utimensat",
               "utimensat_time64", "futimesat", "getxattr", "lgetxattr", "fgetxattr", "listxattr", "llistxattr",
               "flistxattr", "setxattr", "lsetxattr", "fsetxattr", "removexattr", "lremovexattr", "fremovexattr",
               "name_to_handle_at", "inotify_init", "inotify_init1", "inotify_add_watch", "inotify_rm_watch",
               "memfd_create"});
}

void allowModesWithoutSetId(Rules& rules) {
  // A set-user-ID or set-group-ID bit. What the command writes is the user's on the disk, and
  // root's when Kestro runs as root (its project is shown to it through an ID-mapped mount): such
  // a bit on a file it made would let whoever runs the file afterwards, outside the sandbox, act
  // as that owner, root included. Refused wherever a mode is given: changed (chmod and its
  // kin) or given to something new (open, mkdir and mknod and their kin). openat2 takes its mode
  // behind a pointer the filter cannot read: not allowed, so that libraries use openat.
  struct ModeArgument {
    const char* call;
    unsigned argument;
  };
  constexpr std::uint64_t kSetId = S_ISUID | S_ISGID;
  for (const ModeArgument& mode : {ModeArgument{"chmod", 1}, {"fchmod", 1}, {"fchmodat", 2}, {"fchmodat2", 2},
                                   {"open", 2}, {"openat", 3}, {"creat", 1}, {"mkdir", 1}, {"mkdirat", 2}}) {
    rules.allowWithout(mode.call, mode.argument, kSetId);
    for (std::uint64_t bit : {std::uint64_t{S_ISUID}, std::uint64_t{S_ISGID}})
      rules.refuseWithBits(mode.call, mode.argument, bit);
  }
  // mknod and mknodat make nothing but plain files (a type of 0 is one too): a FIFO, a socket or a
  // device left in the project would be met by whatever opens it there afterwards, outside the
  // sandbox (root's, for root's command).
  for (const ModeArgument& mode : {ModeArgument{"mknod", 1}, {"mknodat", 2}}) {
    for (std::uint64_t type : {std::uint64_t{0}, std::uint64_t{S_IFREG}})
      rules.allowMasked(mode.call, mode.argument, S_IFMT | kSetId, type);
    for (std::uint64_t bit : {std::uint64_t{S_ISUID}, std::uint64_t{S_ISGID}})
      rules.refuseWithBits(mode.call, mode.argument, bit);
    for (std::uint64_t type = 1; type <= S_IFMT >> 12; ++type)
      if (type << 12 != S_IFREG) rules.refuseMasked(mode.call, mode.argument, S_IFMT, type << 12);
  }
  rules.refuse("openat2", kNotAllowed);
}

void allowMemory(Rules& rules) {
  // The process's own memory.
  rules.allow({"brk", "mmap", "mmap2", "munmap", "mremap", "mprotect", "madvise", "mincore", "mlock", "mlock2",
               "munlock", "mlockall", "munlockall", "msync", "membarrier", "pkey_alloc", "pkey_free", "pkey_mprotect",
               "remap_file_pages", "get_mempolicy", "map_shadow_stack"});
}

void allowProcessesAndThreads(Rules& rules) {
  // Starting and ending processes and threads, waiting for them and signalling them (in the
  // sandbox's own process namespace, which holds nothing else), their scheduling, limits and
  // identities (a user namespace that maps one user: there is no other identity to take), and
  // the process's own settings: prctl (but for its parent-death signal: judgedFirst), a filter
  // of its own (which can only refuse more) and Landlock. A process made with a namespace of its
  // own is judged apart (allowNoNewNamespaces).
  rules.allow({"fork", "vfork", "execve", "execveat", "exit", "exit_group", "wait4", "waitid", "waitpid",
               "set_tid_address", "set_robust_list", "get_robust_list", "futex", "futex_time64", "futex_waitv",
               "futex_wait", "futex_wake", "futex_requeue", "rseq", "restart_syscall", "gettid", "getpid", "getppid",
               "getpgid", "getpgrp", "setpgid", "getsid", "setsid", "kill", "tkill", "tgkill", "pidfd_open",
               "pidfd_send_signal", "prctl", "arch_prctl", "set_thread_area", "get_thread_area", "sched_yield",
               "sched_getaffinity", "sched_setaffinity", "sched_getparam", "sched_setparam", "sched_getscheduler",
               "sched_setscheduler", "sched_get_priority_max", "sched_get_priority_min", "sched_rr_get_interval",
               "sched_rr_get_interval_time64", "sched_getattr", "sched_setattr", "getpriority", "setpriority",
               "ioprio_get", "ioprio_set", "getrlimit", "ugetrlimit", "setrlimit", "prlimit64", "getrusage", "times",
               "capget", "capset", "seccomp", "landlock_create_ruleset", "landlock_add_rule", "landlock_restrict_self",
               "uname", "sysinfo", "getcpu", "getrandom", "getuid", "getuid32", "geteuid", "geteuid32", "getgid",
               "getgid32", "getegid", "getegid32", "getresuid", "getresuid32", "getresgid", "getresgid32",
               "getgroups", "getgroups32", "setuid", "setuid32", "setgid", "setgid32", "setreuid", "setreuid32",
               "setregid", "setregid32", "setresuid", "setresuid32", "setresgid", "setresgid32", "setfsuid",
               "setfsuid32", "setfsgid", "setfsgid32", "setgroups", "setgroups32"});
}

void allowSignalsAndTime(Rules& rules) {
  // Signals and clocks: handlers, masks, waits, timers and sleeps. (Not setting a clock.)
  rules.allow({"rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "rt_sigpending", "rt_sigsuspend", "rt_sigtimedwait",
               "rt_sigtimedwait_time64", "rt_sigqueueinfo", "rt_tgsigqueueinfo", "sigaction", "sigprocmask",
               "sigreturn", "sigpending", "sigsuspend", "signal", "sigaltstack", "signalfd", "signalfd4", "pause",
               "alarm", "clock_gettime", "clock_gettime64", "clock_getres", "clock_getres_time64", "clock_nanosleep",
               "clock_nanosleep_time64", "nanosleep", "gettimeofday", "time", "getitimer", "setitimer", "timer_create",
               "timer_delete", "timer_gettime", "timer_gettime64", "timer_settime", "timer_settime64",
               "timer_getoverrun", "timerfd_create", "timerfd_gettime", "timerfd_gettime64", "timerfd_settime",
               "timerfd_settime64"});
}

void allowEventsAndSockets(Rules& rules) {
  // Pipes, waiting on descriptors, sockets of the families commands use (allowSocketFamilies),
  // SysV IPC and message queues (the sandbox's IPC namespace is its own) and the old
  // asynchronous I/O, whose operations are the calls above read and write. Not io_uring
  // (refuseKernelInterfaces).
  rules.allow({"poll", "ppoll", "ppoll_time64", "select", "_newselect", "pselect6", "pselect6_time64",
               "pipe", "pipe2", "epoll_create", "epoll_create1", "epoll_ctl", "epoll_wait", "epoll_pwait", "epoll_pwait2", "eventfd",
               "eventfd2", "bind", "connect", "listen", "accept", "accept4",
               "getsockname", "getpeername", "getsockopt", "setsockopt", "send", "sendto", "sendmsg", "sendmmsg",
               "recv", "recvfrom", "recvmsg", "recvmmsg", "recvmmsg_time64", "shutdown", "ipc", "shmget", "shmat",
               "shmdt", "shmctl", "semget", "semop", "semtimedop", "semtimedop_time64", "semctl", "msgget", "msgsnd",
               "msgrcv", "msgctl", "mq_open", "mq_unlink", "mq_timedsend", "mq_timedsend_time64", "mq_timedreceive",
               "mq_timedreceive_time64", "mq_notify", "mq_getsetattr", "io_setup", "io_destroy", "io_submit",
               "io_cancel", "io_getevents", "io_pgetevents", "io_pgetevents_time64"});
}

// The families a command's sockets may be of: local sockets, IPv4 and IPv6 (the network
// namespace decides what they reach) and netlink (the C library reads the addresses and interfaces
// through it). AF_PACKET stays the kernel's to refuse, for the capability it needs, which the
// command never has. Every other family is refused: each is kernel code no build needs, some of
// it reaching past the sandbox. AF_VSOCK reaches a virtual machine's host, whatever network the
// sandbox has; AF_ALG with splice is how CVE-2026-31431 ("Copy Fail") writes into the page cache
// of any file its caller can read, and the sandbox shows /usr (set-ID programs included) from
// the host's page cache, which the host then runs. Within these families, some protocols are
// refused too (judgedFirst).
void allowSocketFamilies(Rules& rules) {
  const std::initializer_list<std::uint64_t> kFamilies{AF_UNIX, AF_INET, AF_INET6, AF_NETLINK, AF_PACKET};
  for (const char* call : {"socket", "socketpair"}) {
    if (!rules.multiplexed()) {
      rules.split(call, 0, kFamilies, Rules::Values::allowed);
      continue;
    }
    // Where libseccomp also names the call under socketcall, by the call alone, a rule that
    // refuses some families would contradict one that allows others there: the families are
    // allowed, and every other is left to the default (ENOSYS).
    for (std::uint64_t family : kFamilies) rules.allowMasked(call, 0, 0xffffffffULL, family);
  }
  // socketcall, through which 32-bit programs once made every socket call, hides its arguments
  // behind a pointer the filter cannot read: not allowed (the C library makes the calls above
  // since Linux 4.3). libseccomp names every allowed socket call under it too, for the call the
  // multiplexer's first argument names: the program refuses it before libseccomp's rules are
  // reached (judgedFirst).
  rules.refuse("socketcall", kNotAllowed);
}

void refuseKeyrings(Rules& rules) {
  // The kernel's keyrings are not divided by the sandbox's namespaces: a session keyring passes
  // to every process started in it, and desktops keep Kerberos tickets, file-system encryption
  // keys and network shares' passwords there. The command starts in an empty keyring of its own
  // (the launcher's) and may not use any.
  rules.refuse({"keyctl", "add_key", "request_key"});
}

void refuseOtherProcesses(Rules& rules) {
  // Another process's memory, registers and descriptors, or a comparison of its kernel objects
  // with one's own: the sandbox's other processes are in reach otherwise.
  rules.refuse({"ptrace", "process_vm_readv", "process_vm_writev", "pidfd_getfd", "kcmp"});
}

void allowNoNewNamespaces(Rules& rules) {
  // The mounts and namespaces the sandbox is made of stay as they were made: no mount of any
  // kind, no change of root, no joining another process's namespaces, no namespace of its own.
  // Namespaces are also the door to kernel code that otherwise only root reaches (where most
  // recent ways out of a container began). clone3 takes its flags behind a pointer the filter
  // cannot read: not allowed, so that the C library falls back to clone, whose flags it judges.
  rules.refuse({"mount", "umount", "umount2", "pivot_root", "open_tree", "move_mount", "fsopen", "fsconfig", "fsmount",
                "fspick", "mount_setattr", "setns", "chroot"});
  constexpr std::uint64_t kNamespaces[] = {CLONE_NEWNS,  CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                           CLONE_NEWUSER, CLONE_NEWPID,   CLONE_NEWNET};
  std::uint64_t any = 0;
  for (std::uint64_t flag : kNamespaces) {
    rules.refuseWithBits("unshare", 0, flag);
    rules.refuseWithBits("clone", kCloneFlagsArgument, flag);
    any |= flag;
  }
  rules.allowWithout("clone", kCloneFlagsArgument, any);
  // A time namespace is only made by unshare (its flag is part of clone's exit signal).
  rules.refuseWithBits("unshare", 0, CLONE_NEWTIME);
  rules.allowWithout("unshare", 0, any | CLONE_NEWTIME);
  rules.refuse("clone3", kNotAllowed);
}

void refuseKernelInterfaces(Rules& rules) {
  // Interfaces into the kernel that no build or script needs and that are the usual ways into it:
  // performance counters, BPF programs, userfaultfd (which holds the kernel still at a page
  // fault, the step most kernel exploits need), and loading another kernel or modules (which
  // need a privilege the command never has: refused before the kernel looks).
  rules.refuse({"perf_event_open", "bpf", "userfaultfd", "kexec_load", "kexec_file_load", "init_module", "finit_module",
                "delete_module"});
  // io_uring carries out opens, mkdirs and the rest as operations the filter never sees, with
  // whatever mode they name: a set-ID bit passes it. Answered as a kernel without it answers, so
  // that the libraries that use it go back to the calls above.
  rules.refuse({"io_uring_setup", "io_uring_enter", "io_uring_register"}, kNotAllowed);
}

void allowLinuxPersonalities(Rules& rules) {
  // Personalities other than Linux's own turn off address randomisation, map page zero or make
  // every readable page executable: what makes a kernel bug exploitable. Only PER_LINUX and
  // PER_LINUX32 (for 32-bit programs) pass; so that a rule compares its argument once, everything
  // above 8 is refused and so is any of the three lowest bits, which leaves 0 and 8. (The query,
  // 0xffffffff, is refused with the rest: neither the C library nor the programs commands run ask.)
  static_assert(PER_LINUX == 0 && PER_LINUX32 == 8);
  rules.refuseAbove("personality", 0, PER_LINUX32);
  for (std::uint64_t bit : {1, 2, 4}) rules.refuseWithBits("personality", 0, bit);
  rules.allowWithout("personality", 0, ~std::uint64_t{PER_LINUX32});
}

void allowIoctlsButTerminalInput(Rules& rules) {
  // Device and file controls, but for pushing characters into a terminal's input (TIOCSTI) or
  // the console's selection (TIOCLINUX): a command left with a terminal could type into the
  // shell that started Kestro.
  rules.split("ioctl", 1, {TIOCSTI, TIOCLINUX}, Rules::Values::refused);
}

// What the program judges before libseccomp's rules are reached, in a few instructions of its
// own under each architecture: arguments that the kernel reads as an int, which differ from a
// value or not (what libseccomp could only say as a rule for each of their 32 bits, each a few
// instructions under each architecture: hundreds in all, which took the kernel most of a
// millisecond more to load into every sandbox), and socketcall.
//
//   call        refused (EPERM)                          why
//   prctl       PR_SET_PDEATHSIG with any signal but     the command is its sandbox's first
//               SIGKILL (0, which clears it, among       process, and ends when bubblewrap does by
//               them)                                    the SIGKILL bubblewrap gives it as its
//                                                        parent-death signal, which the first
//                                                        process of a namespace cannot ignore
//                                                        (any other it can): cleared or changed,
//                                                        the command outlives a bubblewrap killed
//                                                        from outside, and with it its run. Set
//                                                        to SIGKILL again (as programs ask for
//                                                        their helpers: a browser's, `timeout`'s)
//                                                        it changes nothing; every other option
//                                                        of prctl passes
//   socket      AF_NETLINK with any protocol but         the C library reads addresses and
//               NETLINK_ROUTE                            interfaces through routing's; every other
//                                                        (XFRM, NETFILTER, SOCK_DIAG, AUDIT,
//                                                        KOBJECT_UEVENT, GENERIC, CONNECTOR, ...)
//                                                        is kernel code no build needs, with a
//                                                        history of local privilege escalations
//   socket      AF_INET and AF_INET6 with IPPROTO_MPTCP  TCP, UDP and ICMP are what commands use;
//                                                        MPTCP is a protocol of its own no build
//                                                        needs, likewise
//   socketcall  (ENOSYS) where the architecture has it   it hides its arguments behind a pointer
//                                                        (allowSocketFamilies)
//
// (socketpair needs nothing of this: the kernel makes pairs of local sockets only.) Each
// architecture's judgement is a block that the others' skip; what it lets through, and every
// other call, goes on to libseccomp's rules, whose jumps, each leading forward, need no change.
//
// `program` gains the judgement in front, or the reason it could not be made is answered.
std::optional<std::string> judgedFirst(const std::vector<std::uint32_t>& architectures,
                                       const std::vector<std::uint32_t>& multiplexing, std::string& program) {
  // The low word of an argument, which is all of it that the kernel reads of an int.
  const auto low = [](unsigned argument) {
    const bool littleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * argument + (littleEndian ? 0 : 4));
  };
  // Each architecture's call numbers, under the kernel's own name for the architecture (x32's
  // calls come under x86-64's, with numbers of their own, as the kernel reports them), the native
  // one's first: the kernel walks the judgement of every call a program makes once, as it loads
  // the filter, to find those it need not ask it about, and most are the native architecture's.
  struct Numbers {
    std::uint32_t arch;
    std::vector<std::uint32_t> prctl, socket, socketcall;
  };
  std::vector<Numbers> blocks;
  for (std::uint32_t token : architectures) {
    const std::uint32_t arch = token == SCMP_ARCH_NATIVE ? seccomp_arch_native() : token;
    const std::uint32_t kernelArch = arch == SCMP_ARCH_X32 ? SCMP_ARCH_X86_64 : arch;
    auto found = std::find_if(blocks.begin(), blocks.end(), [&](const Numbers& block) { return block.arch == kernelArch; });
    Numbers& numbers = found != blocks.end() ? *found : blocks.emplace_back(Numbers{kernelArch, {}, {}, {}});
    const bool multiplexed = std::find(multiplexing.begin(), multiplexing.end(), token) != multiplexing.end();
    const std::pair<const char*, std::vector<std::uint32_t>*> calls[] = {
        {"prctl", &numbers.prctl}, {"socket", &numbers.socket}, {"socketcall", multiplexed ? &numbers.socketcall : nullptr}};
    for (const auto& [name, into] : calls) {
      if (into == nullptr) continue;
      int call = seccomp_syscall_resolve_name_arch(arch, name);
      // Where socketcall is, libseccomp names the direct socket call only as a pseudo-call of its
      // own: i386's is 359 (since Linux 4.3).
      if (call < 0 && into == &numbers.socket && arch == SCMP_ARCH_X86) call = 359;
      if (call < 0) return std::string("no number of the system call ") + name + " is known to judge it by";
      into->push_back(static_cast<std::uint32_t>(call));
    }
  }
  // Written as forward jumps to labels, placed as it is written: each block's own, and `judged`,
  // where libseccomp's rules begin. (All of it is a few dozen instructions: every jump's reach.)
  enum Label : int { next = -2, judged = -1, nextArchitecture = 0, prctl, socket, internet, refused, notAllowed, kinds };
  struct Jump {
    std::size_t at;
    int whenTrue;
    int whenFalse;
  };
  std::vector<sock_filter> code;
  std::vector<Jump> jumps;
  std::map<int, std::size_t> labels;
  int block = 0;
  const auto here = [&](Label label) { labels[block * kinds + label] = code.size(); };
  const auto load = [&](std::uint32_t offset) { code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); };
  const auto jumpIfEqual = [&](std::uint32_t value, Label whenTrue, Label whenFalse) {
    const auto target = [&](Label label) { return label < 0 ? static_cast<int>(label) : block * kinds + label; };
    jumps.push_back({code.size(), target(whenTrue), target(whenFalse)});
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 0));
  };
  for (const Numbers& numbers : blocks) {
    load(offsetof(seccomp_data, arch));
    jumpIfEqual(numbers.arch, next, nextArchitecture);
    load(offsetof(seccomp_data, nr));
    for (std::uint32_t call : numbers.socketcall) jumpIfEqual(call, notAllowed, next);
    for (std::uint32_t call : numbers.prctl) jumpIfEqual(call, prctl, next);
    for (std::size_t i = 0; i < numbers.socket.size(); ++i)
      jumpIfEqual(numbers.socket[i], socket, i + 1 < numbers.socket.size() ? next : judged);
    // prctl: the parent-death signal only ever SIGKILL.
    here(prctl);
    load(low(0));
    jumpIfEqual(PR_SET_PDEATHSIG, next, judged);
    load(low(1));
    jumpIfEqual(SIGKILL, judged, refused);
    // socket: netlink only for routing, the internet's families without MPTCP.
    here(socket);
    load(low(0));
    jumpIfEqual(AF_INET, internet, next);
    jumpIfEqual(AF_INET6, internet, next);
    jumpIfEqual(AF_NETLINK, next, judged);
    load(low(2));
    jumpIfEqual(NETLINK_ROUTE, judged, refused);
    here(internet);
    load(low(2));
    jumpIfEqual(IPPROTO_MPTCP, refused, judged);
    here(refused);
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SCMP_ACT_ERRNO(EPERM)));
    here(notAllowed);
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SCMP_ACT_ERRNO(kNotAllowed)));
    here(nextArchitecture);
    ++block;
  }
  labels[judged] = code.size();
  for (const Jump& jump : jumps) {
    const auto offset = [&](int label) {
      const std::size_t target = label == next ? jump.at + 1 : labels.at(label);
      return static_cast<std::uint8_t>(target - jump.at - 1);
    };
    code[jump.at].jt = offset(jump.whenTrue);
    code[jump.at].jf = offset(jump.whenFalse);
  }
  if (code.size() > 255) return std::string("the judgement before libseccomp's rules is too long for its jumps");
  program.insert(0, reinterpret_cast<const char*>(code.data()), code.size() * sizeof(sock_filter));
  return std::nullopt;
}

// A filter of every rule for `architectures` (the native one when empty), or why it could not be
// made.
std::optional<std::string> make(Context& context, const std::vector<std::uint32_t>& architectures, bool multiplexed) {
  if (context.filter == nullptr) return std::string("libseccomp could not make a filter");
  if (!architectures.empty()) seccomp_arch_remove(context.filter, SCMP_ARCH_NATIVE);
  for (std::uint32_t arch : architectures)
    if (const int result = seccomp_arch_add(context.filter, arch); result < 0 && result != -EEXIST)
      return std::string("cannot filter 32-bit programs: ") + std::strerror(-result);
  if (const int result = seccomp_attr_set(context.filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS); result < 0)
    return std::string("cannot set the filter's other architectures: ") + std::strerror(-result);
  // With a few hundred calls named, a call is found by a binary search rather than a walk down
  // the list (every call a command makes goes through the filter).
  if (const int result = seccomp_attr_set(context.filter, SCMP_FLTATR_CTL_OPTIMIZE, 2); result < 0)
    return std::string("cannot have the filter search its calls: ") + std::strerror(-result);
  Rules rules(context.filter, multiplexed);
  allowFiles(rules);
  allowModesWithoutSetId(rules);
  allowMemory(rules);
  allowProcessesAndThreads(rules);
  allowSignalsAndTime(rules);
  allowEventsAndSockets(rules);
  allowSocketFamilies(rules);
  allowNoNewNamespaces(rules);
  allowLinuxPersonalities(rules);
  allowIoctlsButTerminalInput(rules);
  refuseKeyrings(rules);
  refuseOtherProcesses(rules);
  refuseKernelInterfaces(rules);
  return rules.failure();
}

}  // namespace

std::string program(std::string* failure) {
  const auto failed = [&](std::string why) {
    if (failure != nullptr) *failure = std::move(why);
    return std::string();
  };
  // The rules hold for 32-bit programs too, under their own call numbers; a call made under any
  // other architecture's numbers ends the process. Those that also name the socket calls under
  // socketcall have a filter of their own (Rules::multiplexed), merged into the native one's.
#if defined(__x86_64__)
  const std::vector<std::uint32_t> others{SCMP_ARCH_X86, SCMP_ARCH_X32};
#elif defined(__aarch64__)
  const std::vector<std::uint32_t> others{SCMP_ARCH_ARM};
#else
  const std::vector<std::uint32_t> others;
#endif
  std::vector<std::uint32_t> direct{SCMP_ARCH_NATIVE};
  std::vector<std::uint32_t> multiplexing;
  for (std::uint32_t arch : others)
    (seccomp_syscall_resolve_name_arch(arch, "socketcall") >= 0 ? multiplexing : direct).push_back(arch);
  Context context;
  if (std::optional<std::string> why = make(context, direct, false)) return failed(std::move(*why));
  if (!multiplexing.empty()) {
    Context apart;
    if (std::optional<std::string> why = make(apart, multiplexing, true)) return failed(std::move(*why));
    if (const int result = seccomp_merge(context.filter, apart.filter); result < 0)
      return failed(std::string("cannot join the 32-bit programs' filter: ") + std::strerror(-result));
    apart.filter = nullptr;  // merged: the joined filter holds it
  }
  const int fd = ::memfd_create("kestro-system-call-filter", MFD_CLOEXEC);
  if (fd < 0) return failed(std::string("cannot hold the system call filter: ") + std::strerror(errno));
  std::string exported;
  const int result = seccomp_export_bpf(context.filter, fd);
  if (result == 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) exported.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (result < 0) return failed(std::string("cannot write the system call filter: ") + std::strerror(-result));
  std::vector<std::uint32_t> every = direct;
  every.insert(every.end(), multiplexing.begin(), multiplexing.end());
  std::string whole = std::move(exported);
  if (std::optional<std::string> why = judgedFirst(every, multiplexing, whole)) return failed(std::move(*why));
  if (whole.size() / sizeof(sock_filter) > BPF_MAXINSNS) return failed("the system call filter is longer than the kernel takes");
  return whole;
}

}  // namespace kestro::SystemCallFilter
