#include "platform/linux/sandbox_launcher/system_call_filter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/keyctl.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {
namespace {

namespace fs = std::filesystem;

// A call's outcome: 0 when it went through, else its errno.
long outcome(long result) { return result < 0 ? errno : 0; }

// A case's expected outcome when the filter lets the call through to the kernel, whose answer
// depends on the machine (IPv6 turned off, AF_PACKET for root alone): the same call's outcome
// without the filter.
constexpr int kAsWithoutTheFilter = -1;

struct Case {
  const char* what;
  std::function<long()> call;  // answers outcome(...) of one call
  int expected;                // 0: allowed; kAsWithoutTheFilter
};

// Runs `call` in a child process of its own, under `program` when it is not empty, loaded as
// bubblewrap loads it (no new privileges, then the program); answers what the child reported,
// or -signal when it was killed.
long inAChild(const std::function<long()>& call, const std::string& program) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1000;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    // A fault ends the child as the kernel ends it: a sanitizer's own handler would turn it into
    // an exit code of its own.
    ::signal(SIGSEGV, SIG_DFL);
    sock_fprog filter{static_cast<unsigned short>(program.size() / sizeof(sock_filter)),
                      reinterpret_cast<sock_filter*>(const_cast<char*>(program.data()))};
    if (!program.empty() &&
        (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0))
      ::_exit(2);
    const long result = call();
    (void)!::write(report[1], &result, sizeof result);
    ::_exit(0);
  }
  ::close(report[1]);
  long result = -1000;
  const bool reported = ::read(report[0], &result, sizeof result) == sizeof result;
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) result = -WTERMSIG(status);
  else if (!reported) result = -1000 - WEXITSTATUS(status);
  return result;
}

// Each call under the filter the launcher hands bubblewrap, and what each is expected to answer
// (kAsWithoutTheFilter made the call's own outcome without it). The program built with the
// launcher is the one its rules make now.
std::vector<std::pair<long, long>> underTheFilter(const std::vector<Case>& cases) {
  const std::string program(SystemCallFilter::builtProgram());
  EXPECT_FALSE(program.empty());
  EXPECT_EQ(program, SystemCallFilter::program());
  std::vector<std::pair<long, long>> results;
  for (const Case& c : cases)
    results.emplace_back(inAChild(c.call, program), c.expected == kAsWithoutTheFilter ? inAChild(c.call, {}) : c.expected);
  return results;
}

#if defined(__x86_64__)
// A call through the 32-bit system call gate (int 0x80), by i386's numbering.
long call32(long number, unsigned first, unsigned second = 0, unsigned third = 0) {
  long result = number;
  asm volatile("int $0x80" : "+a"(result) : "b"(first), "c"(second), "d"(third) : "memory");
  return result < 0 ? -result : 0;
}
// `bytes` in low memory, where 32-bit pointers reach them; 0 when none could be had.
unsigned low(const std::string& bytes) {
  void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (page == MAP_FAILED) return 0;
  std::memcpy(page, bytes.data(), bytes.size());
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(page));
}
long chmod32(const std::string& path, unsigned mode) { return call32(15, low(path + '\0'), mode); }
// socketcall(SYS_SOCKET, {family, SOCK_STREAM, 0}): the multiplexer, its arguments behind a pointer.
long socketcall32(unsigned family) {
  const unsigned arguments[] = {family, SOCK_STREAM, 0};
  return call32(102, 1, low(std::string(reinterpret_cast<const char*>(arguments), sizeof arguments)));
}
#endif

// A socket of `family` (as the register holds it: the kernel reads its low 32 bits).
long socketOf(unsigned long family, int type = SOCK_STREAM, int protocol = 0) {
  return outcome(::syscall(SYS_socket, family, type | SOCK_CLOEXEC, protocol));
}

// Every family the filter refuses, beside what a build still does: a call refused for what it
// would do (a set-ID mode, a FIFO or device from mknod, a socket of a family or protocol commands
// do not use, a parent-death signal cleared or changed) fails with EPERM; a call the filter does not allow (io_uring, clone3, openat2 and socketcall,
// whose arguments it cannot read, and any call it does not name, also under a number no kernel
// has yet) fails with ENOSYS, so that libraries fall back; ordinary modes, plain files,
// processes, threads, pipes, sockets of the usual families and ioctls go through.
TEST(SystemCallFilter, RefusesEachFamilyAndLetsOrdinaryWorkThrough) {
  const fs::path folder = fs::temp_directory_path() / ("kestro-filter-test-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string file = (folder / "file").string();
  ::close(::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  const char* path = file.c_str();
  const std::string fresh = (folder / "fresh").string();
  const std::string dir = (folder / "dir").string();
  const std::string node = (folder / "node").string();
  const std::string plain = (folder / "plain").string();
  const std::string untyped = (folder / "untyped").string();

  const std::vector<Case> cases{
      // Set-user-ID and set-group-ID bits, changed or given.
      {"chmod 4755", [&] { return outcome(::syscall(SYS_chmod, path, 04755)); }, EPERM},
      {"chmod 2755", [&] { return outcome(::syscall(SYS_chmod, path, 02755)); }, EPERM},
      {"chmod 6711 with high bits", [&] { return outcome(::syscall(SYS_chmod, path, 0xffff00000000 | 06711)); }, EPERM},
      {"chmod 0755", [&] { return outcome(::syscall(SYS_chmod, path, 0755)); }, 0},
      {"fchmod 4700", [&] {
         const int fd = ::open(path, O_RDONLY);
         return outcome(::syscall(SYS_fchmod, fd, 04700));
       }, EPERM},
      {"fchmodat 2700", [&] { return outcome(::syscall(SYS_fchmodat, AT_FDCWD, path, 02700)); }, EPERM},
      {"fchmodat2 4755", [&] { return outcome(::syscall(452, AT_FDCWD, path, 04755, 0)); }, EPERM},
      {"open O_CREAT 4755", [&] { return outcome(::syscall(SYS_open, fresh.c_str(), O_CREAT | O_WRONLY, 04755)); }, EPERM},
      {"openat O_CREAT 2755", [&] { return outcome(::syscall(SYS_openat, AT_FDCWD, fresh.c_str(), O_CREAT | O_WRONLY, 02755)); }, EPERM},
      {"creat 4755", [&] { return outcome(::syscall(SYS_creat, fresh.c_str(), 04755)); }, EPERM},
      {"mkdir 2755", [&] { return outcome(::syscall(SYS_mkdir, dir.c_str(), 02755)); }, EPERM},
      {"mkdirat 2755", [&] { return outcome(::syscall(SYS_mkdirat, AT_FDCWD, dir.c_str(), 02755)); }, EPERM},
      {"mknod 4755", [&] { return outcome(::syscall(SYS_mknod, fresh.c_str(), S_IFREG | 04755, 0)); }, EPERM},
      {"mknodat 2755", [&] { return outcome(::syscall(SYS_mknodat, AT_FDCWD, fresh.c_str(), S_IFREG | 02755, 0)); }, EPERM},
      // mknod makes plain files only: no FIFO, socket or device is left in the project.
      {"mknod a FIFO", [&] { return outcome(::syscall(SYS_mknod, node.c_str(), S_IFIFO | 0644, 0)); }, EPERM},
      {"mknodat a FIFO", [&] { return outcome(::syscall(SYS_mknodat, AT_FDCWD, node.c_str(), S_IFIFO | 0600, 0)); }, EPERM},
      {"mknodat a socket", [&] { return outcome(::syscall(SYS_mknodat, AT_FDCWD, node.c_str(), S_IFSOCK | 0600, 0)); }, EPERM},
      {"mknodat a character device", [&] {
         return outcome(::syscall(SYS_mknodat, AT_FDCWD, node.c_str(), S_IFCHR | 0666, makedev(1, 3)));
       }, EPERM},
      {"mknod a block device", [&] { return outcome(::syscall(SYS_mknod, node.c_str(), S_IFBLK | 0600, makedev(7, 0))); }, EPERM},
      {"mknodat a FIFO with high bits", [&] {
         return outcome(::syscall(SYS_mknodat, AT_FDCWD, node.c_str(), 0xffff00000000 | S_IFIFO | 0600, 0));
       }, EPERM},
      {"mknodat a plain file", [&] { return outcome(::syscall(SYS_mknodat, AT_FDCWD, plain.c_str(), S_IFREG | 0644, 0)); }, 0},
      {"mknod with no type (a plain file)", [&] { return outcome(::syscall(SYS_mknod, untyped.c_str(), 0644, 0)); }, 0},
      {"openat O_CREAT 0644", [&] { return outcome(::syscall(SYS_openat, AT_FDCWD, fresh.c_str(), O_CREAT | O_WRONLY, 0644)); }, 0},
      {"openat2", [&] { return outcome(::syscall(SYS_openat2, AT_FDCWD, path, nullptr, 0)); }, ENOSYS},
#if defined(__x86_64__)
      {"32-bit chmod 4755", [&] { return chmod32(file, 04755); }, EPERM},
      {"x32 chmod 4755", [&] { return outcome(::syscall(0x40000000 | 90, path, 04755)); }, EPERM},
      {"x32 io_uring_setup", [] { return outcome(::syscall(0x40000000 | 425, 1, nullptr)); }, ENOSYS},
      {"x32 call past the known ones", [] { return outcome(::syscall(0x40000000 | 4000)); }, ENOSYS},
      {"x32 socket AF_ALG", [] { return outcome(::syscall(0x40000000 | 41, AF_ALG, SOCK_SEQPACKET, 0)); }, EPERM},
      {"x32 socket NETLINK_XFRM", [] { return outcome(::syscall(0x40000000 | 41, AF_NETLINK, SOCK_RAW, NETLINK_XFRM)); }, EPERM},
      {"x32 socket MPTCP", [] { return outcome(::syscall(0x40000000 | 41, AF_INET6, SOCK_STREAM, IPPROTO_MPTCP)); }, EPERM},
      {"x32 PR_SET_PDEATHSIG cleared", [] { return outcome(::syscall(0x40000000 | 157, PR_SET_PDEATHSIG, 0)); }, EPERM},
      // The socket multiplexer, whose arguments the filter cannot read (libseccomp allows it for
      // each socket call it allows), and 32-bit sockets by their own calls.
      {"32-bit socketcall AF_UNIX", [] { return socketcall32(AF_UNIX); }, ENOSYS},
      {"32-bit socketcall AF_ALG", [] { return socketcall32(AF_ALG); }, ENOSYS},
      {"32-bit socket AF_UNIX", [] { return call32(359, AF_UNIX, SOCK_STREAM); }, 0},
      {"32-bit socket AF_VSOCK", [] { return call32(359, AF_VSOCK, SOCK_STREAM); }, ENOSYS},
#endif
      // io_uring, whose operations the filter never sees, and calls it does not name.
      {"io_uring_setup", [] { return outcome(::syscall(SYS_io_uring_setup, 1, nullptr)); }, ENOSYS},
      {"io_uring_enter", [] { return outcome(::syscall(SYS_io_uring_enter, -1, 0, 0, 0, nullptr, 0)); }, ENOSYS},
      {"io_uring_register", [] { return outcome(::syscall(SYS_io_uring_register, -1, 0, nullptr, 0)); }, ENOSYS},
      {"a call past the known ones", [] { return outcome(::syscall(4000)); }, ENOSYS},
      {"open_by_handle_at", [] { return outcome(::syscall(SYS_open_by_handle_at, -1, nullptr, 0)); }, ENOSYS},
      {"settimeofday", [] { return outcome(::syscall(SYS_settimeofday, nullptr, nullptr)); }, ENOSYS},
      {"reboot", [] { return outcome(::syscall(SYS_reboot, 0, 0, 0, nullptr)); }, ENOSYS},
      // What ordinary programs do beside files and processes.
      {"a pipe and poll", [] {
         int fds[2];
         if (::pipe2(fds, O_CLOEXEC) != 0) return static_cast<long>(errno);
         pollfd ready{fds[1], POLLOUT, 0};
         return outcome(::poll(&ready, 1, 0));
       }, 0},
      {"a socket pair", [] {
         int fds[2];
         return outcome(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
       }, 0},
      // Sockets of the families commands use, and of no other: the kernel's answer for those
      // (IPv6 may be off; AF_PACKET is for those with the capability), the filter's for the rest,
      // whatever the register holds above the 32 bits the kernel reads.
      {"socket AF_UNIX", [] { return socketOf(AF_UNIX); }, 0},
      {"socket AF_UNIX with high bits", [] { return socketOf(0xffff00000000 | AF_UNIX); }, 0},
      {"socket AF_INET", [] { return socketOf(AF_INET); }, kAsWithoutTheFilter},
      {"socket AF_INET6", [] { return socketOf(AF_INET6); }, kAsWithoutTheFilter},
      // Netlink for the C library's routing look-ups only; TCP, UDP and ICMP but not MPTCP.
      {"socket AF_NETLINK", [] { return socketOf(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE); }, 0},
      {"socket AF_NETLINK datagrams", [] { return socketOf(AF_NETLINK, SOCK_DGRAM, NETLINK_ROUTE); }, 0},
      {"socket AF_NETLINK with high bits", [] {
         return outcome(::syscall(SYS_socket, AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, 0xffff00000000 | NETLINK_ROUTE));
       }, 0},
      {"socket NETLINK_XFRM", [] { return socketOf(AF_NETLINK, SOCK_RAW, NETLINK_XFRM); }, EPERM},
      {"socket NETLINK_NETFILTER", [] { return socketOf(AF_NETLINK, SOCK_RAW, NETLINK_NETFILTER); }, EPERM},
      {"socket NETLINK_SOCK_DIAG", [] { return socketOf(AF_NETLINK, SOCK_DGRAM, NETLINK_SOCK_DIAG); }, EPERM},
      {"socket NETLINK_AUDIT", [] { return socketOf(AF_NETLINK, SOCK_RAW, NETLINK_AUDIT); }, EPERM},
      {"socket NETLINK_KOBJECT_UEVENT", [] { return socketOf(AF_NETLINK, SOCK_DGRAM, NETLINK_KOBJECT_UEVENT); }, EPERM},
      {"socket NETLINK_GENERIC", [] { return socketOf(AF_NETLINK, SOCK_RAW, NETLINK_GENERIC); }, EPERM},
      {"socket NETLINK_CONNECTOR", [] { return socketOf(AF_NETLINK, SOCK_DGRAM, NETLINK_CONNECTOR); }, EPERM},
      {"socket NETLINK_XFRM with NETLINK_ROUTE's high bits", [] {
         return outcome(::syscall(SYS_socket, AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, 0xffffffff00000000 | NETLINK_XFRM));
       }, EPERM},
      {"socket AF_INET TCP", [] { return socketOf(AF_INET, SOCK_STREAM, IPPROTO_TCP); }, kAsWithoutTheFilter},
      {"socket AF_INET UDP", [] { return socketOf(AF_INET, SOCK_DGRAM, IPPROTO_UDP); }, kAsWithoutTheFilter},
      {"socket AF_INET6 TCP", [] { return socketOf(AF_INET6, SOCK_STREAM, IPPROTO_TCP); }, kAsWithoutTheFilter},
      {"socket AF_INET MPTCP", [] { return socketOf(AF_INET, SOCK_STREAM, IPPROTO_MPTCP); }, EPERM},
      {"socket AF_INET6 MPTCP", [] { return socketOf(AF_INET6, SOCK_STREAM, IPPROTO_MPTCP); }, EPERM},
      {"socket AF_INET MPTCP with high bits", [] {
         return outcome(::syscall(SYS_socket, AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0xffff00000000 | IPPROTO_MPTCP));
       }, EPERM},
      {"socket AF_UNIX MPTCP's number", [] { return socketOf(AF_UNIX, SOCK_STREAM, IPPROTO_MPTCP); }, kAsWithoutTheFilter},
      {"socket AF_PACKET", [] { return socketOf(AF_PACKET, SOCK_RAW, 0); }, kAsWithoutTheFilter},
      {"socket AF_ALG", [] { return socketOf(AF_ALG, SOCK_SEQPACKET); }, EPERM},
      {"socket AF_ALG with high bits", [] { return socketOf(0xffff00000000 | AF_ALG, SOCK_SEQPACKET); }, EPERM},
      {"socket AF_VSOCK", [] { return socketOf(AF_VSOCK); }, EPERM},
      {"socket AF_BLUETOOTH", [] { return socketOf(AF_BLUETOOTH, SOCK_RAW, 0); }, EPERM},
      {"socket AF_UNSPEC", [] { return socketOf(AF_UNSPEC); }, EPERM},
      {"socket of a family past the kernel's", [] { return socketOf(4000); }, EPERM},
      {"socketpair AF_ALG", [] {
         int fds[2];
         return outcome(::syscall(SYS_socketpair, AF_ALG, SOCK_SEQPACKET, 0, fds));
       }, EPERM},
      {"socketpair AF_INET", [] {
         int fds[2];
         return outcome(::syscall(SYS_socketpair, AF_INET, SOCK_STREAM, 0, fds));
       }, kAsWithoutTheFilter},
      {"getrandom", [] {
         char bytes[8];
         return outcome(::syscall(SYS_getrandom, bytes, sizeof bytes, 0));
       }, 0},
      {"memfd_create", [] { return outcome(::syscall(SYS_memfd_create, "x", 0)); }, 0},
      {"pidfd_open", [] { return outcome(::syscall(SYS_pidfd_open, ::getpid(), 0)); }, 0},
      // The parent-death signal: set to SIGKILL again, never cleared or changed; the rest of prctl
      // as ever.
      {"PR_SET_PDEATHSIG cleared", [] { return outcome(::prctl(PR_SET_PDEATHSIG, 0)); }, EPERM},
      {"PR_SET_PDEATHSIG SIGTERM", [] { return outcome(::prctl(PR_SET_PDEATHSIG, SIGTERM)); }, EPERM},
      {"PR_SET_PDEATHSIG SIGKILL", [] { return outcome(::prctl(PR_SET_PDEATHSIG, SIGKILL)); }, 0},
      {"PR_SET_PDEATHSIG cleared with high bits", [] {
         return outcome(::syscall(SYS_prctl, 0xffff00000000 | PR_SET_PDEATHSIG, 0, 0, 0, 0));
       }, EPERM},
      {"PR_SET_PDEATHSIG SIGKILL's low bits", [] {
         return outcome(::syscall(SYS_prctl, PR_SET_PDEATHSIG, 0x100000000 | SIGKILL, 0, 0, 0));
       }, kAsWithoutTheFilter},
      {"PR_GET_PDEATHSIG", [] {
         int signal = 0;
         return outcome(::prctl(PR_GET_PDEATHSIG, &signal));
       }, 0},
      {"PR_SET_NAME", [] { return outcome(::prctl(PR_SET_NAME, "kestro-test")); }, 0},
      {"PR_SET_NO_NEW_PRIVS", [] { return outcome(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0)); }, 0},
      {"PR_SET_DUMPABLE", [] { return outcome(::prctl(PR_SET_DUMPABLE, 1)); }, 0},
      // Keyrings.
      {"keyctl", [] { return outcome(::syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0)); }, EPERM},
      {"add_key", [] { return outcome(::syscall(SYS_add_key, "user", "k", "v", 1, KEY_SPEC_SESSION_KEYRING)); }, EPERM},
      {"request_key", [] { return outcome(::syscall(SYS_request_key, "user", "k", nullptr, 0)); }, EPERM},
      // Other processes' memory.
      {"ptrace", [] { return outcome(::syscall(SYS_ptrace, PTRACE_TRACEME, 0, 0, 0)); }, EPERM},
      {"process_vm_readv", [] {
         char byte = 0;
         iovec local{&byte, 1};
         iovec remote{&byte, 1};
         return outcome(::syscall(SYS_process_vm_readv, ::getppid(), &local, 1, &remote, 1, 0));
       }, EPERM},
      {"process_vm_writev", [] {
         char byte = 0;
         iovec local{&byte, 1};
         iovec remote{&byte, 1};
         return outcome(::syscall(SYS_process_vm_writev, ::getppid(), &local, 1, &remote, 1, 0));
       }, EPERM},
      {"pidfd_getfd", [] {
         const long pidfd = ::syscall(SYS_pidfd_open, ::getppid(), 0);
         return outcome(::syscall(SYS_pidfd_getfd, pidfd, 0, 0));
       }, EPERM},
      {"kcmp", [] { return outcome(::syscall(SYS_kcmp, ::getpid(), ::getppid(), 0, 0, 0)); }, EPERM},
      // Mounts and namespaces.
      {"mount", [] { return outcome(::syscall(SYS_mount, "none", "/tmp", "tmpfs", 0, nullptr)); }, EPERM},
      {"umount2", [] { return outcome(::syscall(SYS_umount2, "/tmp", 0)); }, EPERM},
      {"pivot_root", [] { return outcome(::syscall(SYS_pivot_root, "/", "/")); }, EPERM},
      {"open_tree", [] { return outcome(::syscall(SYS_open_tree, AT_FDCWD, "/", 0)); }, EPERM},
      {"fsopen", [] { return outcome(::syscall(SYS_fsopen, "tmpfs", 0)); }, EPERM},
      {"mount_setattr", [] { return outcome(::syscall(SYS_mount_setattr, -1, "", 0, nullptr, 0)); }, EPERM},
      {"setns", [] { return outcome(::syscall(SYS_setns, -1, 0)); }, EPERM},
      {"unshare user", [] { return outcome(::syscall(SYS_unshare, CLONE_NEWUSER)); }, EPERM},
      {"unshare mount", [] { return outcome(::syscall(SYS_unshare, CLONE_NEWNS)); }, EPERM},
      {"unshare time", [] { return outcome(::syscall(SYS_unshare, CLONE_NEWTIME)); }, EPERM},
      {"unshare files", [] { return outcome(::syscall(SYS_unshare, CLONE_FILES)); }, 0},
      {"clone with a network", [] { return outcome(::syscall(SYS_clone, CLONE_NEWNET | SIGCHLD, 0, 0, 0, 0)); }, EPERM},
      {"clone3", [] { return outcome(::syscall(SYS_clone3, nullptr, 0)); }, ENOSYS},
      {"fork", [] {
         const pid_t child = ::fork();
         if (child == 0) ::_exit(0);
         return child < 0 ? errno : outcome(::waitpid(child, nullptr, 0));
       }, 0},
      {"a thread", [] {
         pthread_t thread;
         const int error = ::pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
         if (error == 0) ::pthread_join(thread, nullptr);
         return static_cast<long>(error);
       }, 0},
      // Kernel interfaces.
      {"perf_event_open", [] { return outcome(::syscall(SYS_perf_event_open, nullptr, 0, -1, -1, 0)); }, EPERM},
      {"bpf", [] { return outcome(::syscall(SYS_bpf, 0, nullptr, 0)); }, EPERM},
      {"userfaultfd", [] { return outcome(::syscall(SYS_userfaultfd, 0)); }, EPERM},
      {"kexec_load", [] { return outcome(::syscall(SYS_kexec_load, 0, 0, nullptr, 0)); }, EPERM},
      {"finit_module", [] { return outcome(::syscall(SYS_finit_module, -1, "", 0)); }, EPERM},
      {"delete_module", [] { return outcome(::syscall(SYS_delete_module, "x", 0)); }, EPERM},
      // Personalities: Linux's own only.
      {"personality query", [] { return outcome(::syscall(SYS_personality, 0xffffffffUL)); }, EPERM},
      {"personality 1", [] { return outcome(::syscall(SYS_personality, 1)); }, EPERM},
      {"personality linux", [] { return outcome(::syscall(SYS_personality, PER_LINUX)); }, 0},
      {"personality linux32", [] { return outcome(::syscall(SYS_personality, PER_LINUX32)); }, 0},
      {"personality no randomisation", [] { return outcome(::syscall(SYS_personality, ADDR_NO_RANDOMIZE)); }, EPERM},
      {"personality page zero", [] { return outcome(::syscall(SYS_personality, static_cast<unsigned long>(PER_LINUX32) | MMAP_PAGE_ZERO)); }, EPERM},
      {"personality bsd", [] { return outcome(::syscall(SYS_personality, PER_BSD)); }, EPERM},
      {"personality above 32 bits", [] { return outcome(::syscall(SYS_personality, 0x100000000UL)); }, EPERM},
      // Terminal input.
      {"TIOCSTI", [] {
         char c = 'x';
         return outcome(::syscall(SYS_ioctl, 0, TIOCSTI, &c));
       }, EPERM},
      {"TIOCSTI with high bits", [] {
         char c = 'x';
         return outcome(::syscall(SYS_ioctl, 0, (1UL << 32) | TIOCSTI, &c));
       }, EPERM},
      {"TIOCLINUX", [] {
         char c = 0;
         return outcome(::syscall(SYS_ioctl, 0, TIOCLINUX, &c));
       }, EPERM},
      {"TIOCSTI's neighbour", [] {
         int fds[2];
         if (::pipe(fds) != 0) return static_cast<long>(errno);
         return outcome(::syscall(SYS_ioctl, fds[0], TIOCSTI + 1, nullptr));
       }, ENOTTY},
      {"TIOCLINUX's neighbour with high bits", [] {
         int fds[2];
         if (::pipe(fds) != 0) return static_cast<long>(errno);
         return outcome(::syscall(SYS_ioctl, fds[0], (1UL << 32) | (TIOCLINUX + 2), nullptr));
       }, ENOTTY},
      {"FIONREAD", [] {
         int fds[2];
         int available = 0;
         if (::pipe(fds) != 0) return static_cast<long>(errno);
         return outcome(::syscall(SYS_ioctl, fds[0], FIONREAD, &available));
       }, 0},
  };
  const std::vector<std::pair<long, long>> results = underTheFilter(cases);
  ASSERT_EQ(results.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto [result, expected] = results[i];
#if defined(__x86_64__)
    if (std::string_view(cases[i].what).starts_with("32-bit") && result == -SIGSEGV) {
      std::cout << "[   NOTE   ] this kernel runs no 32-bit programs: their gate is left out (" << cases[i].what << ")\n";
      continue;
    }
#endif
#if defined(__SANITIZE_THREAD__)
    if (std::string(cases[i].what) == "a thread") {
      std::cout << "[   NOTE   ] ThreadSanitizer starts no thread in a forked child of a threaded process: "
                   "the other builds check it\n";
      continue;
    }
#endif
    EXPECT_EQ(result, expected) << cases[i].what << ": " << (result > 0 ? std::strerror(static_cast<int>(result)) : "");
  }
  struct stat info {};
  ASSERT_EQ(::stat(path, &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(fs::exists(node));
  EXPECT_TRUE(fs::is_regular_file(plain));
  EXPECT_TRUE(fs::is_regular_file(untyped));
  fs::remove_all(folder);
}

#if defined(__x86_64__)
// What the program answers a call, read as the kernel reads it (the few instructions libseccomp
// writes); none for an instruction it does not know.
std::optional<std::uint32_t> programAnswers(std::string_view program, const seccomp_data& call) {
  std::vector<sock_filter> code(program.size() / sizeof(sock_filter));
  std::memcpy(code.data(), program.data(), code.size() * sizeof(sock_filter));
  std::uint32_t a = 0;
  for (std::size_t pc = 0; pc < code.size(); ++pc) {
    const sock_filter& at = code[pc];
    switch (at.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        if (at.k + 4 > sizeof call) return std::nullopt;
        std::memcpy(&a, reinterpret_cast<const char*>(&call) + at.k, 4);
        break;
      case BPF_ALU | BPF_AND | BPF_K: a &= at.k; break;
      case BPF_JMP | BPF_JA: pc += at.k; break;
      case BPF_JMP | BPF_JEQ | BPF_K: pc += a == at.k ? at.jt : at.jf; break;
      case BPF_JMP | BPF_JGT | BPF_K: pc += a > at.k ? at.jt : at.jf; break;
      case BPF_JMP | BPF_JGE | BPF_K: pc += a >= at.k ? at.jt : at.jf; break;
      case BPF_JMP | BPF_JSET | BPF_K: pc += (a & at.k) != 0 ? at.jt : at.jf; break;
      case BPF_RET | BPF_K: return at.k;
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// 32-bit programs' calls, which a kernel without their gate (as this one may be) cannot make: the
// program's own answer. The socket multiplexer is refused whatever its arguments (libseccomp
// would allow it for every socket call the filter allows, whatever the family); the direct calls
// are judged by their arguments.
TEST(SystemCallFilter, JudgesThirtyTwoBitCallsByTheirArguments) {
  constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
  const auto refused = [](int error) { return std::uint32_t{SECCOMP_RET_ERRNO} | static_cast<std::uint32_t>(error); };
  struct Call {
    const char* what;
    std::uint32_t arch;
    int number;
    std::uint64_t first;
    std::uint64_t second;
    std::uint32_t answer;
    std::uint64_t third = 0;
  };
  const std::vector<Call> calls{
      {"socketcall(SYS_SOCKET)", AUDIT_ARCH_I386, 102, 1, 0x1000, refused(ENOSYS)},
      {"socketcall(SYS_CONNECT)", AUDIT_ARCH_I386, 102, 3, 0x1000, refused(ENOSYS)},
      {"socket AF_UNIX", AUDIT_ARCH_I386, 359, AF_UNIX, SOCK_STREAM, kAllow},
      {"socket AF_INET6", AUDIT_ARCH_I386, 359, AF_INET6, SOCK_STREAM, kAllow},
      {"socket AF_ALG", AUDIT_ARCH_I386, 359, AF_ALG, SOCK_SEQPACKET, refused(ENOSYS)},
      {"socket NETLINK_ROUTE", AUDIT_ARCH_I386, 359, AF_NETLINK, SOCK_RAW, kAllow, NETLINK_ROUTE},
      {"socket NETLINK_XFRM", AUDIT_ARCH_I386, 359, AF_NETLINK, SOCK_RAW, refused(EPERM), NETLINK_XFRM},
      {"socket AF_INET TCP", AUDIT_ARCH_I386, 359, AF_INET, SOCK_STREAM, kAllow, IPPROTO_TCP},
      {"socket AF_INET MPTCP", AUDIT_ARCH_I386, 359, AF_INET, SOCK_STREAM, refused(EPERM), IPPROTO_MPTCP},
      {"socket AF_INET6 MPTCP", AUDIT_ARCH_I386, 359, AF_INET6, SOCK_STREAM, refused(EPERM), IPPROTO_MPTCP},
      {"prctl PR_SET_PDEATHSIG 0", AUDIT_ARCH_I386, 172, PR_SET_PDEATHSIG, 0, refused(EPERM)},
      {"prctl PR_SET_PDEATHSIG SIGKILL", AUDIT_ARCH_I386, 172, PR_SET_PDEATHSIG, SIGKILL, kAllow},
      {"prctl PR_SET_NAME", AUDIT_ARCH_I386, 172, PR_SET_NAME, 0x1000, kAllow},
      {"64-bit socket NETLINK_XFRM", AUDIT_ARCH_X86_64, SYS_socket, AF_NETLINK, SOCK_RAW, refused(EPERM), NETLINK_XFRM},
      {"socketpair AF_VSOCK", AUDIT_ARCH_I386, 360, AF_VSOCK, SOCK_STREAM, refused(ENOSYS)},
      {"connect", AUDIT_ARCH_I386, 362, 3, 0x1000, kAllow},
      {"chmod 4755", AUDIT_ARCH_I386, 15, 0x1000, 04755, refused(EPERM)},
      {"mknod a FIFO", AUDIT_ARCH_I386, 14, 0x1000, S_IFIFO | 0644, refused(EPERM)},
      {"mknod a plain file", AUDIT_ARCH_I386, 14, 0x1000, S_IFREG | 0644, kAllow},
      {"64-bit socket AF_ALG", AUDIT_ARCH_X86_64, SYS_socket, AF_ALG, SOCK_SEQPACKET, refused(EPERM)},
      {"64-bit socket AF_UNIX", AUDIT_ARCH_X86_64, SYS_socket, AF_UNIX, SOCK_STREAM, kAllow},
      {"another architecture's call", AUDIT_ARCH_AARCH64, 198, AF_UNIX, SOCK_STREAM, SECCOMP_RET_KILL_PROCESS},
  };
  const std::string_view program = SystemCallFilter::builtProgram();
  for (const Call& call : calls) {
    seccomp_data data{};
    data.nr = call.number;
    data.arch = call.arch;
    data.args[0] = call.first;
    data.args[1] = call.second;
    data.args[2] = call.third;
    EXPECT_EQ(programAnswers(program, data), call.answer) << call.what;
  }
}
#endif

}  // namespace
}  // namespace kestro
