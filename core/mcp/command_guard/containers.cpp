// Container runners, and the programs the guard refuses whatever they are given. docker and
// podman run an image of their registry through run (and container run); their options are read
// as Go's pflag reads them, and none may hand the container the host: no bind of its root, the
// home as a whole, a system folder, the daemon's socket, Kestro's own folders or the import file
// (container_role.cpp judges the values), no host network or namespace, no root user, no port on
// every interface, no entrypoint of the entry's, no device or privilege, no other daemon.
#include "core/mcp/command_guard/programs.h"

namespace kestro::command_guard {

namespace {

Profile runnerOfContainers(const std::string& name, Options options) {
  return {.name = name,
          .role = Role::packageRunner,
          .options = std::move(options),
          .subcommandRunners = {{"run", name + " run"}, {"container", name + " container"}},
          .subcommands = true,
          .acceptedCommands = "only the commands that run a container are"};
}

Profile containerCommands(const std::string& name) {
  return {.name = name + " container",
          .role = Role::packageRunner,
          .options = Options("", {}, {}, Convention::wholeNames),
          .subcommandRunners = {{"run", name + " run"}},
          .subcommands = true,
          .acceptedCommands = "only the commands that run a container are"};
}

Profile containerRun(const std::string& name) {
  return {.name = name + " run",
          .role = Role::containerRunner,
          .options = Options(
              "itdqv:e:p:w:u:m:l:h:a:",
              {"interactive", "tty", "rm", "init", "detach", "env=", "env-file=", "name=", "network=", "net=", "volume=",
               "mount=", "workdir=", "user=", "pull=", "platform=", "publish=", "read-only", "memory=", "cpus=",
               "label=", "label-file=", "add-host=", "tmpfs=", "hostname=", "shm-size=", "attach=", "stop-timeout=",
               "stop-signal=", "dns=", "expose=", "ulimit=", "sig-proxy", "quiet", "no-healthcheck", "log-driver=",
               "log-opt=", "gpus=", "pid=", "ipc=", "uts=", "userns=", "cgroupns="},
              {{"P publish-all", Effect::allInterfaces},
               {"entrypoint", Effect::entrypoint},
               {"privileged cap-add device device-cgroup-rule security-opt runtime cgroup-parent group-add",
                Effect::hostPrivilege},
               {"cidfile", Effect::writesFile}},
              Convention::wholeNames)};
}

Profile refusedOutright(const char* name, Role role) { return {.name = name, .role = role}; }

}  // namespace

const std::vector<Profile>& containerRows() {
  static const std::vector<Profile> rows = [] {
    std::vector<Profile> r;
    r.push_back(runnerOfContainers(
        "docker", Options("Dl:", {"debug", "log-level="},
                          {{"H host c context config tls tlsverify tlscacert tlscert tlskey", Effect::otherDaemon}},
                          Convention::wholeNames)));
    r.push_back(runnerOfContainers(
        "podman", Options("", {"log-level=", "debug"},
                          {{"url connection c remote r identity root runroot storage-driver storage-opt conmon runtime "
                            "config",
                            Effect::otherDaemon}},
                          Convention::wholeNames)));
    for (const char* name : {"docker", "podman"}) {
      r.push_back(containerCommands(name));
      r.push_back(containerRun(name));
    }
    // busybox's and toybox's first operand names the applet, a name of the system's own.
    for (const char* name : {"busybox", "toybox"}) {
      Profile multiCall = refusedOutright(name, Role::multiCall);
      multiCall.options.strict = false;
      r.push_back(std::move(multiCall));
    }
    // Programs that run another as another user.
    for (const char* name : {"sudo", "su", "doas", "pkexec", "runuser", "sg"})
      r.push_back(refusedOutright(name, Role::switchesUser));
    // Launchers: programs that run another in a setting of their own (a namespace, a sandbox, a
    // changed root), which nothing here reads, wherever they are installed.
    for (const char* name : {"bwrap", "unshare", "nsenter", "chroot", "firejail", "systemd-nspawn", "proot", "fakeroot",
                             "fakechroot", "unbuffer", "catchsegv", "runcon", "ld.so"})
      r.push_back(refusedOutright(name, Role::launcher));
    return r;
  }();
  return rows;
}

}  // namespace kestro::command_guard
