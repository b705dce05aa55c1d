#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

// The real servers a network of stations needs, started privately for a test or a benchmark:
// Mosquitto with the repository's configuration (TLS with a CA made here, a user per station,
// the ACL) and PostgreSQL (initdb and pg_ctl in a folder of its own). Free of GoogleTest, so
// that the benchmarks use them too; what goes wrong is in Error().
namespace orvane::testing {

// Runs a shell command; its exit status, with what it wrote (both streams) in `output`.
inline int Shell(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = ::popen(("(" + command + ") 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::string text;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        text.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    if (output != nullptr) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// A TCP port of the loopback interface that nothing listens on just now.
inline int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

inline bool PortAnswers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A folder that every user may enter (servers that drop root's rights must reach their
// files), removed with everything in it.
class LabDir {
  public:
    LabDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-lab-XXXXXX");
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            ::chmod(path_.c_str(), 0755);
        }
    }
    LabDir(const LabDir&) = delete;
    LabDir& operator=(const LabDir&) = delete;
    ~LabDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// A server process, stopped with SIGTERM (then SIGKILL) when it goes.
class ServerProcess {
  public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() { Stop(); }

    bool Start(std::vector<std::string> argv, const std::string& logPath) {
        std::vector<char*> args;
        for (std::string& arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const bool started =
            posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!started) {
            pid_ = -1;
        }
        return started;
    }
    // SIGTERM, and the wait for it to end (SIGKILL after 10 s).
    void Stop() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 200 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    bool Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  private:
    pid_t pid_ = -1;
};

// Mosquitto with data/network/mosquitto.conf and its ACL, its own CA, server certificate and
// password file, on a free port of the loopback interface. Its sessions persist across
// Stop() and Start(), as a real broker's do.
class TestBroker {
  public:
    // `networkData`: the repository's data/network folder.
    explicit TestBroker(const std::string& networkData)
        : port_(FreePort()), certificatePort_(FreePort()) {
        const std::string d = dir_.File("");
        std::filesystem::create_directories(dir_.File("persist"));
        std::string out;
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string make =
            "cd " + Quote(d) + " && openssl req -x509 " + ec +
            " -keyout ca.key -out ca.crt -days 2 -subj '/CN=Orvane test CA' && openssl req " + ec +
            " -keyout server.key -out server.csr -subj /CN=localhost && printf "
            "'subjectAltName=DNS:localhost,IP:127.0.0.1' > san.ext && openssl x509 -req -in "
            "server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 "
            "-extfile san.ext && chmod 644 server.key && touch passwd && chmod 644 passwd";
        if (Shell(make, &out) != 0) {
            error_ = "cannot make the test CA: " + out;
            return;
        }
        std::ifstream in(networkData + "/mosquitto.conf");
        std::stringstream text;
        text << in.rdbuf();
        std::string config = text.str();
        Replace(config, "/etc/mosquitto/orvane/", d);
        Replace(config, "/var/lib/mosquitto/orvane/", dir_.File("persist") + "/");
        Replace(config, "listener 8883", "listener " + std::to_string(port_) + " 127.0.0.1");
        // Root keeps its rights to read the test's files; an ordinary user keeps its own.
        Replace(config, "user mosquitto", ::geteuid() == 0 ? "user root" : "");
        // The configuration's other way for stations, as its comment describes: a second
        // listener where the client certificate's name is the user.
        config += "\nlistener " + std::to_string(certificatePort_) + " 127.0.0.1\ncafile " + d +
                  "ca.crt\ncertfile " + d + "server.crt\nkeyfile " + d +
                  "server.key\ntls_version tlsv1.2\nrequire_certificate true\n"
                  "use_identity_as_username true\n";
        std::ofstream(dir_.File("mosquitto.conf")) << config;
        std::filesystem::copy_file(networkData + "/acl", dir_.File("acl"));
        if (config.empty()) {
            error_ = "cannot read " + networkData + "/mosquitto.conf";
        }
    }

    const std::string& Error() const { return error_; }
    bool AddUser(const std::string& name, const std::string& password) {
        std::string out;
        if (Shell("mosquitto_passwd -b " + Quote(dir_.File("passwd")) + " " + Quote(name) + " " +
                      Quote(password),
                  &out) != 0) {
            error_ = "mosquitto_passwd: " + out;
            return false;
        }
        return true;
    }
    // Writes `password` into a file for the programs' --password-file; its path.
    std::string PasswordFile(const std::string& name, const std::string& password) const {
        const std::string path = dir_.File(name + ".password");
        std::ofstream(path) << password << '\n';
        return path;
    }
    bool Start() {
        if (!process_.Start({"mosquitto", "-c", dir_.File("mosquitto.conf")},
                            dir_.File("mosquitto.log"))) {
            error_ = "cannot start mosquitto";
            return false;
        }
        if (!WaitFor([&] { return PortAnswers(port_); }, std::chrono::seconds(10))) {
            error_ = "mosquitto did not start: " + Log();
            return false;
        }
        return true;
    }
    // As a service manager stops it: the sessions and queued messages are saved first.
    void Stop() { process_.Stop(); }

    std::string Url() const { return "mqtts://localhost:" + std::to_string(port_); }
    // The listener that names a station by its client certificate.
    std::string CertificateUrl() const {
        return "mqtts://localhost:" + std::to_string(certificatePort_);
    }
    // A client certificate of the test CA for `name`: the paths of the certificate and its
    // key, or empty ones.
    std::pair<std::string, std::string> ClientCertificate(const std::string& name) {
        const std::string crt = dir_.File(name + ".crt");
        const std::string key = dir_.File(name + ".key");
        std::string out;
        if (Shell("cd " + Quote(dir_.File("")) +
                      " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                      "-keyout " +
                      Quote(key) + " -out client.csr -subj " + Quote("/CN=" + name) +
                      " && openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key "
                      "-CAcreateserial -days 2 -out " +
                      Quote(crt),
                  &out) != 0) {
            error_ = "cannot make a client certificate: " + out;
            return {};
        }
        return {crt, key};
    }
    std::string CaFile() const { return dir_.File("ca.crt"); }
    std::string Log() const {
        std::ifstream in(dir_.File("mosquitto.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    static void Replace(std::string& text, const std::string& from, const std::string& to) {
        for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
            text.replace(at, from.size(), to);
        }
    }

    LabDir dir_;
    int port_;
    int certificatePort_;
    ServerProcess process_;
    std::string error_;
};

// A PostgreSQL cluster of its own (initdb, pg_ctl) on a free port, trusting local
// connections of its user "orvane". PostgreSQL refuses to run as root: under root the server
// runs as nobody.
class TestPostgres {
  public:
    TestPostgres() : port_(FreePort()) {
        const std::string bin = Bin();
        if (bin.empty()) {
            error_ = "PostgreSQL's initdb not found under /usr/lib/postgresql";
            return;
        }
        const std::string data = dir_.File("data");
        std::string out;
        if (::geteuid() == 0) {
            Shell("chown nobody:nogroup " + Quote(dir_.File("")));
        }
        if (Shell(AsServer(bin + "/initdb -A trust -U orvane -E UTF8 --no-sync -D " + Quote(data)),
                  &out) != 0) {
            error_ = "initdb failed: " + out;
            return;
        }
        const std::string options =
            "-p " + std::to_string(port_) +
            " -c listen_addresses=127.0.0.1 -c unix_socket_directories=" + dir_.File("");
        if (Shell(AsServer(bin + "/pg_ctl -w -t 60 -D " + Quote(data) + " -l " +
                           Quote(dir_.File("postgres.log")) + " -o " + Quote(options) + " start"),
                  &out) != 0) {
            error_ = "pg_ctl start failed: " + out;
            return;
        }
        running_ = true;
    }
    TestPostgres(const TestPostgres&) = delete;
    TestPostgres& operator=(const TestPostgres&) = delete;
    ~TestPostgres() {
        if (running_) {
            Shell(AsServer(Bin() + "/pg_ctl -w -D " + Quote(dir_.File("data")) + " -m fast stop"));
        }
    }

    const std::string& Error() const { return error_; }
    std::string Url() const {
        return "postgresql://orvane@127.0.0.1:" + std::to_string(port_) + "/postgres";
    }
    // A new, empty database on the cluster; its URL.
    std::string NewDatabase(const std::string& name) {
        std::string out;
        if (Shell(Bin() + "/createdb -h 127.0.0.1 -p " + std::to_string(port_) + " -U orvane " +
                      Quote(name),
                  &out) != 0) {
            error_ = "createdb failed: " + out;
        }
        return "postgresql://orvane@127.0.0.1:" + std::to_string(port_) + "/" + name;
    }

  private:
    static std::string Bin() {
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
            if (std::filesystem::exists(entry.path() / "bin/initdb")) {
                return (entry.path() / "bin").string();
            }
        }
        return "";
    }
    static std::string AsServer(const std::string& command) {
        return ::geteuid() == 0
                   ? "setpriv --reuid=nobody --regid=nogroup --clear-groups -- sh -c " +
                         Quote(command)
                   : command;
    }

    LabDir dir_;
    int port_;
    bool running_ = false;
    std::string error_;
};

}  // namespace orvane::testing
