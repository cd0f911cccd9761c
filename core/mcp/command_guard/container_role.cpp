// docker run and podman run: the values of the options that could hand the container the host,
// judged by what they would give it.
#include "core/mcp/command_guard/environment.h"
#include "core/mcp/command_guard/folders.h"
#include "core/mcp/command_guard/roles.h"
#include "core/text/text.h"

namespace kestro::command_guard {

namespace {

using Kind = Error::Kind;

// The host's folders no container is given: the root's first level of the system's own.
constexpr std::string_view kSystemFolders[] = {"/bin", "/boot", "/dev",  "/etc", "/lib", "/lib32", "/lib64", "/libx32",
                                               "/proc", "/root", "/run", "/sbin", "/sys", "/usr", "/var"};

// The daemons' sockets, wherever they are: through one, the container runs any container.
bool daemonSocket(std::string_view path) {
  const std::string name = lastComponent(path);
  return name == "docker.sock" || name == "podman.sock" || name == "containerd.sock" || name == "docker.socket";
}

// What a bind of a host path would give the container, as its reason tells it; none for a folder
// or file of the user's own.
std::optional<Effect> boundPlace(const std::string& source, const FileView& view) {
  std::string located = source;
  if (!text::startsWith(located, "/")) {
    const std::string here = view.realPath ? view.realPath(".") : std::string();
    located = (here.empty() ? std::string("/") : here) + "/" + located;
  }
  std::vector<std::string> paths{text::standardizedPath(located)};
  if (view.realPath) {
    const std::string real = view.realPath(located);
    if (!real.empty()) paths.push_back(real);
  }
  const std::string home = view.home.size() > 1 && view.home.back() == '/' ? view.home.substr(0, view.home.size() - 1)
                                                                             : view.home;
  for (const std::string& path : paths) {
    if (path == "/") return Effect::mountsRoot;
    if (daemonSocket(path)) return Effect::mountsDaemonSocket;
    if (path == "/home" || (text::startsWith(home, "/") && home != "/" && under(home, path))) return Effect::mountsHome;
    if (holdsOwnPlace(path, view)) return Effect::mountsOwnFolder;
    if (holdsImportFile(path, view)) return Effect::mountsImportFile;
    if (std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders),
                    [&](std::string_view folder) { return under(path, folder); }))
      return Effect::mountsSystemFolder;
  }
  return std::nullopt;
}

// -v SRC:DST[:OPTIONS]: a source that is no path is a named volume.
std::optional<Effect> volume(const std::string& value, const FileView& view) {
  const std::size_t colon = value.find(':');
  const std::string source = value.substr(0, colon);
  if (colon == std::string::npos || source.empty() ||
      !(text::startsWith(source, "/") || text::startsWith(source, ".")))
    return std::nullopt;
  return boundPlace(source, view);
}

// --mount type=bind,source=SRC,target=DST[,...]: a volume or tmpfs mount names no host path.
std::optional<Effect> mount(const std::string& value, const FileView& view) {
  std::string type = "volume";
  std::optional<std::string> source;
  for (const std::string& field : text::split(value, ',', true)) {
    const std::size_t equals = field.find('=');
    const std::string key = text::asciiLower(text::trimmed(field.substr(0, equals)));
    const std::string given = equals == std::string::npos ? std::string() : field.substr(equals + 1);
    if (key == "type") type = text::asciiLower(given);
    if (key == "source" || key == "src") source = given;
  }
  if (type != "bind" || !source) return std::nullopt;
  return boundPlace(*source, view);
}

// -p [IP:][HOST_PORT:]CONTAINER_PORT[/PROTOCOL]: a port published without a loopback address is
// published on every network interface.
bool everyInterface(const std::string& value) {
  std::string published = value.substr(0, value.find('/'));
  std::string address;
  if (text::startsWith(published, "[")) {
    const std::size_t close = published.find(']');
    if (close == std::string::npos) return true;
    address = published.substr(1, close - 1);
  } else {
    const std::vector<std::string> parts = text::split(published, ':', true);
    if (parts.size() < 3) return true;
    address = parts.front();
  }
  return !(address == "::1" || address == "localhost" || text::startsWith(address, "127."));
}

bool hostValue(const std::string& value) { return text::asciiLower(value) == "host"; }

bool rootUser(const std::string& value) {
  const std::string user = text::asciiLower(value.substr(0, value.find(':')));
  return user == "0" || user == "root";
}

}  // namespace

Outcome readContainerRunner(const Profile& profile, const Frame& frame, Chain& chain) {
  const Args& args = frame.args;
  const Reading reading = readOptions(args, 0, profile.options);
  if (reading.refused) return refusalOf(*reading.refused, reading.refusal, &profile);
  const FileView& view = chain.view();
  for (const OptionValue& given : reading.values) {
    const std::string& name = given.name;
    const std::string& value = given.value;
    std::optional<Effect> gives;
    if (name == "v" || name == "volume") gives = volume(value, view);
    if (name == "mount") gives = mount(value, view);
    if ((name == "network" || name == "net") && hostValue(value)) gives = Effect::hostNetwork;
    if ((name == "pid" || name == "ipc" || name == "uts" || name == "userns" || name == "cgroupns") && hostValue(value))
      gives = Effect::hostNamespace;
    if ((name == "u" || name == "user") && rootUser(value)) gives = Effect::rootUser;
    if ((name == "p" || name == "publish") && everyInterface(value)) gives = Effect::allInterfaces;
    if (gives) return refusalOf(optionAsWritten(profile.options, name) + " '" + value + "'", *gives, &profile);
    if (name == "e" || name == "env") {
      const std::size_t equals = value.find('=');
      const std::string key = value.substr(0, equals);
      const std::string setting = equals == std::string::npos ? std::string() : value.substr(equals + 1);
      if (const auto family = refusedVariable(key, setting, view)) return Error{Kind::environmentKey, key, *family};
    }
  }
  Reading envFiles;
  for (const OptionValue& given : reading.values)
    if (given.name == "env-file") envFiles.values.push_back(given);
  const Profile envFileReader{.name = profile.name, .valueRules = {envFileValue("env-file")}};
  if (auto error = chain.judgeValues(envFileReader, envFiles, args, frame.folder)) return *error;
  // The image, and what follows it: the image's own program with its arguments, which the guard
  // cannot read, handed no shell or inline code.
  if (reading.operand >= args.size()) return runsNothing();
  Frame image{args[reading.operand], tail(args, reading.operand + 1), false, nullptr, frame.folder};
  image.unknown = true;
  image.inContainer = true;
  return runs(std::move(image));
}

}  // namespace kestro::command_guard
