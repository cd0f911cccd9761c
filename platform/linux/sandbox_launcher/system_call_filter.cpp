#include "platform/linux/sandbox_launcher/system_call_filter.h"

#include <seccomp.h>

#include <sched.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace kestro::SystemCallFilter {

namespace {

struct Context {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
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

class Rules {
 public:
  explicit Rules(scmp_filter_ctx filter) : filter_(filter) {}

  // The whole call.
  void refuse(const char* name, int error = EPERM) { add(name, error, nullptr); }
  // The call when `argument` has every bit of `bits` set.
  void refuseWithBits(const char* name, unsigned argument, std::uint64_t bits, int error = EPERM) {
    refuseMasked(name, argument, bits, bits, error);
  }
  // The call when `argument` & `mask` == `value`.
  void refuseMasked(const char* name, unsigned argument, std::uint64_t mask, std::uint64_t value, int error = EPERM) {
    const scmp_arg_cmp comparison{argument, SCMP_CMP_MASKED_EQ, mask, value};
    add(name, error, &comparison);
  }
  void refuseAbove(const char* name, unsigned argument, std::uint64_t bound) {
    const scmp_arg_cmp comparison{argument, SCMP_CMP_GT, bound, 0};
    add(name, EPERM, &comparison);
  }

  // The first failure, or nothing.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  void add(const char* name, int error, const scmp_arg_cmp* comparison) {
    if (failure_) return;
    const int call = seccomp_syscall_resolve_name(name);
    if (call == __NR_SCMP_ERROR) {
      failure_ = std::string("libseccomp does not know the system call ") + name;
      return;
    }
    const int result = comparison == nullptr
                           ? seccomp_rule_add(filter_, SCMP_ACT_ERRNO(error), call, 0)
                           : seccomp_rule_add_array(filter_, SCMP_ACT_ERRNO(error), call, 1, comparison);
    if (result < 0) failure_ = std::string("cannot filter ") + name + ": " + std::strerror(-result);
  }

  scmp_filter_ctx filter_;
  std::optional<std::string> failure_;
};

void refuseSetIdBits(Rules& rules) {
  // A set-user-ID or set-group-ID bit. What the command writes is the user's on the disk, and
  // root's when Kestro runs as root (its project is shown to it through an ID-mapped mount): such
  // a bit on a file it made would let whoever runs the file afterwards, outside the sandbox, act
  // as that owner, root included. Refused wherever a mode is given: changed (chmod and its
  // kin) or given to something new (open, mkdir and mknod and their kin). openat2 takes its mode
  // behind a pointer the filter cannot read: refused as unknown, so that libraries use openat.
  struct ModeArgument {
    const char* call;
    unsigned argument;
  };
  for (const ModeArgument& mode : {ModeArgument{"chmod", 1}, {"fchmod", 1}, {"fchmodat", 2}, {"fchmodat2", 2},
                                   {"open", 2}, {"openat", 3}, {"creat", 1}, {"mkdir", 1}, {"mkdirat", 2},
                                   {"mknod", 1}, {"mknodat", 2}})
    for (std::uint64_t bit : {std::uint64_t{S_ISUID}, std::uint64_t{S_ISGID}})
      rules.refuseWithBits(mode.call, mode.argument, bit);
  rules.refuse("openat2", ENOSYS);
}

void refuseKeyrings(Rules& rules) {
  // The kernel's keyrings are not divided by the sandbox's namespaces: a session keyring passes
  // to every process started in it, and desktops keep Kerberos tickets, file-system encryption
  // keys and network shares' passwords there. The command starts in an empty keyring of its own
  // (the launcher's) and may not use any.
  for (const char* call : {"keyctl", "add_key", "request_key"}) rules.refuse(call);
}

void refuseOtherProcessesMemory(Rules& rules) {
  // Another process's memory and registers: the sandbox's first process (bubblewrap's, which
  // holds what the command is not shown) is in its reach otherwise, as are its own siblings.
  for (const char* call : {"ptrace", "process_vm_readv", "process_vm_writev"}) rules.refuse(call);
}

void refuseMountsAndNamespaces(Rules& rules) {
  // The mounts and namespaces the sandbox is made of stay as they were made: no mount of any
  // kind, no change of root, no joining another process's namespaces, no namespace of its own.
  // Namespaces are also the door to kernel code that otherwise only root reaches (where most
  // recent ways out of a container began). clone3 takes its flags behind a pointer the filter
  // cannot read: refused as unknown, so that the C library falls back to clone, whose flags it
  // judges.
  for (const char* call : {"mount", "umount", "umount2", "pivot_root", "open_tree", "move_mount", "fsopen",
                           "fsconfig", "fsmount", "fspick", "mount_setattr", "setns"})
    rules.refuse(call);
  constexpr std::uint64_t kNamespaces[] = {CLONE_NEWNS,  CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                           CLONE_NEWUSER, CLONE_NEWPID,   CLONE_NEWNET};
  for (std::uint64_t flag : kNamespaces) {
    rules.refuseWithBits("unshare", 0, flag);
    rules.refuseWithBits("clone", kCloneFlagsArgument, flag);
  }
  // A time namespace is only made by unshare (its flag is part of clone's exit signal).
  rules.refuseWithBits("unshare", 0, CLONE_NEWTIME);
  rules.refuse("clone3", ENOSYS);
}

void refuseKernelInterfaces(Rules& rules) {
  // Interfaces into the kernel that no build or script needs and that are the usual ways into it:
  // performance counters, BPF programs, userfaultfd (which holds the kernel still at a page
  // fault, the step most kernel exploits need), and loading another kernel or modules (which
  // need a privilege the command never has: refused before the kernel looks).
  for (const char* call : {"perf_event_open", "bpf", "userfaultfd", "kexec_load", "kexec_file_load", "init_module",
                           "finit_module", "delete_module"})
    rules.refuse(call);
}

void refusePersonalities(Rules& rules) {
  // Personalities other than Linux's own turn off address randomisation, map page zero or make
  // every readable page executable: what makes a kernel bug exploitable. Only PER_LINUX and
  // PER_LINUX32 (for 32-bit programs) pass; so that a rule compares its argument once, everything
  // above 8 is refused and so is any of the three lowest bits, which leaves 0 and 8. (The query,
  // 0xffffffff, is refused with the rest: neither the C library nor the programs commands run ask.)
  static_assert(PER_LINUX == 0 && PER_LINUX32 == 8);
  rules.refuseAbove("personality", 0, PER_LINUX32);
  for (std::uint64_t bit : {1, 2, 4}) rules.refuseWithBits("personality", 0, bit);
}

void refuseTerminalInput(Rules& rules) {
  // Pushing characters into a terminal's input (TIOCSTI) or the console's selection (TIOCLINUX):
  // a command left with a terminal could type into the shell that started Kestro. The kernel
  // reads the request as 32 bits, so higher bits must not hide it from the filter.
  for (std::uint64_t request : {std::uint64_t{TIOCSTI}, std::uint64_t{TIOCLINUX}})
    rules.refuseMasked("ioctl", 1, 0xffffffffULL, request);
}

}  // namespace

std::optional<std::string> write(int fd) {
  Context context;
  if (context.filter == nullptr) return std::string("libseccomp could not make a filter");
  // The rules hold for 32-bit programs too, under their own call numbers; a call made under any
  // other architecture's numbers ends the process.
#if defined(__x86_64__)
  for (std::uint32_t arch : {SCMP_ARCH_X86, SCMP_ARCH_X32})
#elif defined(__aarch64__)
  for (std::uint32_t arch : {SCMP_ARCH_ARM})
#else
  for (std::uint32_t arch : std::initializer_list<std::uint32_t>{})
#endif
    if (const int result = seccomp_arch_add(context.filter, arch); result < 0 && result != -EEXIST)
      return std::string("cannot filter 32-bit programs: ") + std::strerror(-result);
  if (const int result = seccomp_attr_set(context.filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS); result < 0)
    return std::string("cannot set the filter's other architectures: ") + std::strerror(-result);
  Rules rules(context.filter);
  refuseSetIdBits(rules);
  refuseKeyrings(rules);
  refuseOtherProcessesMemory(rules);
  refuseMountsAndNamespaces(rules);
  refuseKernelInterfaces(rules);
  refusePersonalities(rules);
  refuseTerminalInput(rules);
  if (rules.failure()) return rules.failure();
  if (const int result = seccomp_export_bpf(context.filter, fd); result < 0)
    return std::string("cannot write the system call filter: ") + std::strerror(-result);
  return std::nullopt;
}

std::string program() {
  const int fd = ::memfd_create("kestro-system-call-filter", MFD_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  if (!write(fd) && ::lseek(fd, 0, SEEK_SET) == 0) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace kestro::SystemCallFilter
