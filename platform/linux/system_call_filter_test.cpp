#include "platform/linux/sandbox_launcher/system_call_filter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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
#include <sys/socket.h>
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
#include <vector>

namespace kestro {
namespace {

namespace fs = std::filesystem;

// A call's outcome: 0 when it went through, else its errno.
long outcome(long result) { return result < 0 ? errno : 0; }

struct Case {
  const char* what;
  std::function<long()> call;  // answers outcome(...) of one call
  int expected;                // 0: allowed
};

// Runs each call in a child process of its own under the filter the launcher hands bubblewrap,
// loaded as bubblewrap loads it (no new privileges, then the program); answers what each child
// reported, or -signal when it was killed. The program built with the launcher is the one its
// rules make now.
std::vector<long> underTheFilter(const std::vector<Case>& cases) {
  const std::string program(SystemCallFilter::builtProgram());
  EXPECT_FALSE(program.empty());
  EXPECT_EQ(program, SystemCallFilter::program());
  std::vector<long> results;
  for (const Case& c : cases) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(report[0]);
      // A fault ends the child as the kernel ends it: a sanitizer's own handler would turn it into
      // an exit code of its own.
      ::signal(SIGSEGV, SIG_DFL);
      sock_fprog filter{static_cast<unsigned short>(program.size() / sizeof(sock_filter)),
                        reinterpret_cast<sock_filter*>(const_cast<char*>(program.data()))};
      if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        ::_exit(2);
      const long result = c.call();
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
    results.push_back(result);
  }
  return results;
}

#if defined(__x86_64__)
// chmod through the 32-bit system call gate (int 0x80), the path in low memory where 32-bit
// pointers reach it.
long chmod32(const std::string& path, unsigned mode) {
  void* low = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (low == MAP_FAILED) return errno;
  std::memcpy(low, path.c_str(), path.size() + 1);
  long result = 15;  // chmod, in i386's numbering
  asm volatile("int $0x80"
               : "+a"(result)
               : "b"(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(low))), "c"(mode)
               : "memory");
  return result < 0 ? -result : 0;
}
#endif

// Every family the filter refuses, beside what a build still does: a call refused for what it
// would do fails with EPERM; a call the filter does not allow (io_uring, clone3 and openat2, whose
// arguments it cannot read, and any call it does not name, also under a number no kernel has
// yet) fails with ENOSYS, so that libraries fall back; ordinary modes, processes, threads,
// pipes, sockets and ioctls go through.
TEST(SystemCallFilter, RefusesEachFamilyAndLetsOrdinaryWorkThrough) {
  const fs::path folder = fs::temp_directory_path() / ("kestro-filter-test-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string file = (folder / "file").string();
  ::close(::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  const char* path = file.c_str();
  const std::string fresh = (folder / "fresh").string();
  const std::string dir = (folder / "dir").string();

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
      {"openat O_CREAT 0644", [&] { return outcome(::syscall(SYS_openat, AT_FDCWD, fresh.c_str(), O_CREAT | O_WRONLY, 0644)); }, 0},
      {"openat2", [&] { return outcome(::syscall(SYS_openat2, AT_FDCWD, path, nullptr, 0)); }, ENOSYS},
#if defined(__x86_64__)
      {"32-bit chmod 4755", [&] { return chmod32(file, 04755); }, EPERM},
      {"x32 chmod 4755", [&] { return outcome(::syscall(0x40000000 | 90, path, 04755)); }, EPERM},
      {"x32 io_uring_setup", [] { return outcome(::syscall(0x40000000 | 425, 1, nullptr)); }, ENOSYS},
      {"x32 call past the known ones", [] { return outcome(::syscall(0x40000000 | 4000)); }, ENOSYS},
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
      {"getrandom", [] {
         char bytes[8];
         return outcome(::syscall(SYS_getrandom, bytes, sizeof bytes, 0));
       }, 0},
      {"memfd_create", [] { return outcome(::syscall(SYS_memfd_create, "x", 0)); }, 0},
      {"pidfd_open", [] { return outcome(::syscall(SYS_pidfd_open, ::getpid(), 0)); }, 0},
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
  const std::vector<long> results = underTheFilter(cases);
  ASSERT_EQ(results.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
#if defined(__x86_64__)
    if (std::string(cases[i].what) == "32-bit chmod 4755" && results[i] == -SIGSEGV) {
      std::cout << "[   NOTE   ] this kernel runs no 32-bit programs: their gate is left out\n";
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
    EXPECT_EQ(results[i], cases[i].expected) << cases[i].what << ": " << (results[i] > 0 ? std::strerror(static_cast<int>(results[i])) : "");
  }
  struct stat info {};
  ASSERT_EQ(::stat(path, &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_FALSE(fs::exists(dir));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kestro
