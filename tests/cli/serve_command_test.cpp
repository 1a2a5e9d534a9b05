// ortivex-cli serve, publish and sync against each other on localhost, and the server's
// database under SIGKILL: during publishes and during a scoring run's write-back, every file
// stays either the old record or the new one, whole and sealed.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "battle/program_record.h"
#include "cli/cli_test_support.h"
#include "contest/protocol.h"
#include "platform/sockets.h"

extern char** environ;

namespace {

using namespace clitest;
namespace fs = std::filesystem;

uint16_t freePort() {
    TcpEndpoint probe;
    EXPECT_TRUE(openTcpSocket(probe));
    EXPECT_TRUE(socketBind(probe.socket, parseDottedAddress("127.0.0.1"), 0));
    uint16_t port = socketLocalPort(probe.socket);
    socketClose(probe.socket);
    return port;
}

std::string source(const char* bot) {
    return readFile(std::string(ORTIVEX_SOURCE_DIR) + "/bots/" + bot);
}

// A serve process with its standard output in a file; with a stack limit (KiB), started by a
// shell that sets the limit and then becomes the server, so the process id is the server's.
class ServeProcess {
public:
    ServeProcess(const std::string& root, const Args& extra = {}, int stackKiB = 0)
        : outPath(root + "/serve.out") {
        std::vector<std::string> words;
        if (stackKiB > 0) {
            words = {"/bin/sh", "-c", "ulimit -s " + std::to_string(stackKiB) + " && exec \"$0\" \"$@\""};
        }
        for (const std::string& w : {std::string(ORTIVEX_CLI), std::string("serve"),
                                     std::string("--root"), root}) {
            words.push_back(w);
        }
        words.insert(words.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ServeProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string output() const { return readFile(outPath); }
    pid_t id() const { return pid; }
    bool waitFor(const std::string& text, int ms = 10000) const {
        for (int waited = 0; waited < ms; waited += 10) {
            if (output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Stops the process with the signal and returns its exit status (-1 for a signal death).
    int stop(int signal) {
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::string outPath;
    pid_t pid = -1;
};

class ServeTest : public CliTest {
protected:
    uint16_t port = 0;
    std::string portText;

    void writeConfig(const std::vector<std::string>& keys, const std::string& extra = "") {
        port = freePort();
        portText = std::to_string(port);
        std::string text = "{\"server\": {\"version\": \"ortivex-cli\", \"listen\": " + portText +
                           extra + "}, \"keys\": [";
        for (size_t i = 0; i < keys.size(); ++i) {
            text += (i ? ", " : "") + std::string("{\"key\": \"") + keys[i] + "\"}";
        }
        fs::create_directories(path("assets"));
        write("assets/config.json", text + "]}");
    }
    // count built bots in the database under the keys s0, s1, ...
    std::vector<std::string> writeBots(int count) {
        std::vector<std::string> keys;
        for (int i = 0; i < count; ++i) keys.push_back("s" + std::to_string(i));
        writeConfig(keys);
        fs::create_directories(path("database"));
        const char* const bots[] = {"walker.qs", "hunter.qs", "painter.qs", "defender.qs"};
        std::vector<uint8_t> region(recordBuildPoolSize);
        for (int i = 0; i < count; ++i) {
            ProgramRecord r;
            r.clear();
            r.setName(keys[static_cast<size_t>(i)].c_str());
            r.setKey(keys[static_cast<size_t>(i)].c_str());
            std::string text = source(bots[i % 4]);
            MemoryPool pool;
            pool.create(region.data(), recordBuildPoolSize);
            BuildJob job;
            EXPECT_EQ(
                buildRecordProgram(r, text.c_str(), static_cast<uint32_t>(text.size()), pool, job)
                    .outcome,
                RecordBuilt);
            r.seal();
            write("database/" + keys[static_cast<size_t>(i)],
                  Bytes(r.bytes, r.bytes + programRecordSize));
        }
        return keys;
    }
    // Every file of the database is a whole, sealed record; returns them by name.
    std::vector<std::pair<std::string, ProgramRecord>> databaseRecords() {
        std::vector<std::pair<std::string, ProgramRecord>> out;
        for (const auto& entry : fs::directory_iterator(path("database"))) {
            std::string name = entry.path().filename().string();
            if (name[0] == '.') continue;  // a temporary of a write the kill cut short
            Bytes bytes = readBytes(entry.path().string());
            EXPECT_EQ(bytes.size(), programRecordSize) << name;
            if (bytes.size() != programRecordSize) continue;
            ProgramRecord r;
            std::memcpy(r.bytes, bytes.data(), programRecordSize);
            EXPECT_TRUE(r.checksumRight()) << name;
            out.emplace_back(name, r);
        }
        return out;
    }
};

TEST_F(ServeTest, PublishAndSyncAgainstServe) {
    writeConfig({"alpha", "beta"});
    write("walker.qs", source("walker.qs"));
    ServeProcess serve(scratch.dir());
    ASSERT_TRUE(serve.waitFor("server running...\n"));

    // Every run follows the last one at once: each waits out the 2.1 s that the server holds
    // the address after an exchange, and none meets a refusal.
    CliResult stored = runCli({"publish", "127.0.0.1", portText, path("walker.qs"), "--name",
                               "Walker", "--author", "Ann", "--key", "alpha"});
    EXPECT_EQ(stored.out, "reply 0: stored; the server plays it in its next scoring run\n");
    EXPECT_EQ(stored.status, 0);
    CliResult again = runCli({"publish", "127.0.0.1", portText, path("walker.qs"), "--name",
                              "Walker", "--author", "Ann", "--key", "alpha"});
    EXPECT_EQ(again.out, "reply 0: stored; the server plays it in its next scoring run\n");
    CliResult refused = runCli({"publish", "127.0.0.1", portText, path("walker.qs"), "--name",
                                "Walker", "--author", "Ann", "--key", "gamma"});
    EXPECT_EQ(refused.out, "reply 1: the server has no such key; ask its operator for one\n");
    EXPECT_EQ(refused.status, 1);

    CliResult sync =
        runCli({"sync", "127.0.0.1", portText, "--version", "ortivex-cli", "-o", path("records")});
    EXPECT_EQ(sync.status, 0) << sync.out;
    ASSERT_EQ(sync.out.rfind("count 1 checksum ", 0), 0u) << sync.out;
    EXPECT_NE(sync.out.find("\n0 \"Walker\" \"Ann\" wins 0 battles 0 score 0\n"), std::string::npos)
        << sync.out;
    Bytes record = readBytes(path("records/0000.rec"));
    ASSERT_EQ(record.size(), programRecordSize);
    EXPECT_EQ(record[recordKeyOffset], 0);
    EXPECT_EQ(record[recordSourceOffset], 0);

    CliResult other = runCli({"sync", "127.0.0.1", portText, "--version", "ortivexX"});
    EXPECT_EQ(other.out, "version out of date\n");
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(serve.stop(SIGTERM), 0);
    std::string out = serve.output();
    for (const char* line :
         {"Load keys:\n", "key 1 loaded\n", "server up-to-date...\n", "reload data\n",
          "version:\nortivex-cli\n", "server socket initialize succeed.\n", "server listening.\n",
          "new connection from 127.0.0.1\n", "client:Ann push new codes\n",
          "close client connection:127.0.0.1\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(out.find("alpha"), std::string::npos);  // keys are never printed
}

// A server whose process stack limit is far below what a build needs (512 KiB, the size of the
// build's own working memory) still builds and stores a publish: its connection threads get a
// stack of their own size.
TEST_F(ServeTest, SmallStackLimitStillStoresAPublish) {
    writeConfig({"alpha"});
    write("walker.qs", source("walker.qs"));
    ServeProcess serve(scratch.dir(), {}, 512);
    ASSERT_TRUE(serve.waitFor("server running...\n")) << serve.output();
    // The limit is the server's own, not only the shell's.
    const std::string limits = readFile("/proc/" + std::to_string(serve.id()) + "/limits");
    EXPECT_TRUE(std::regex_search(limits, std::regex("Max stack size +524288 ")))
        << limits;

    CliResult stored = runCli({"publish", "127.0.0.1", portText, path("walker.qs"), "--name",
                               "Walker", "--author", "Ann", "--key", "alpha"});
    EXPECT_EQ(stored.out, "reply 0: stored; the server plays it in its next scoring run\n");
    EXPECT_EQ(stored.status, 0);
    const auto records = databaseRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first, "alpha");
    EXPECT_STREQ(records[0].second.name().text, "Walker");
    EXPECT_EQ(serve.stop(SIGTERM), 0) << serve.output();
}

// Without --version, sync speaks the version of the settings beside the tool, as the game does,
// so it talks to a server started with the shipped settings.
TEST_F(ServeTest, SyncDefaultsToTheVersionBesideTheTool) {
    Bytes shipped = readBytes(std::string(ORTIVEX_BIN_DIR) + "/assets/config.json");
    std::smatch version;
    const std::string shippedText(shipped.begin(), shipped.end());
    ASSERT_TRUE(std::regex_search(shippedText, version, std::regex("\"version\": *(\"[^\"]*\")")));
    port = freePort();
    portText = std::to_string(port);
    fs::create_directories(path("assets"));
    write("assets/config.json", "{\"server\": {\"version\": " + version[1].str() +
                                    ", \"listen\": " + portText + "}, \"keys\": [{\"key\": \"k\"}]}");
    ServeProcess serve(scratch.dir());
    ASSERT_TRUE(serve.waitFor("server running...\n"));
    CliResult sync = runCli({"sync", "127.0.0.1", portText});
    EXPECT_EQ(sync.out.rfind("count 0 checksum ", 0), 0u) << sync.out;
    EXPECT_EQ(sync.status, 0);
    EXPECT_EQ(serve.stop(SIGTERM), 0);
}

TEST_F(ServeTest, ClientFailures) {
    writeConfig({"alpha"});
    write("walker.qs", source("walker.qs"));
    write("broken.qs", "#name \"main\"\nint main( {\n");
    struct Case {
        Args args;
        std::string out;
        int status;
    };
    const std::vector<Case> cases = {
        {{"publish", "127.0.0.1", portText, path("walker.qs"), "--name", "W", "--author", "A",
          "--key", "alpha"},
         "failed: no connection\n",
         1},
        {{"publish", "127.0.0.1", portText, path("broken.qs"), "--name", "W", "--author", "A",
          "--key", "alpha"},
         "compile failed\n",
         1},
        {{"publish", "127.0.0.1", portText, path("walker.qs"), "--name", "", "--author", "A",
          "--key", "alpha"},
         "join.invalid name\n",
         1},
        {{"publish", "127.0.0.1", portText, path("walker.qs"), "--name", "W", "--author", "",
          "--key", "alpha"},
         "join.invalid author\n",
         1},
        {{"sync", "127.0.0.1", portText}, "failed: no connection\n", 1},
        {{"publish", "127.0.0.1", portText, path("walker.qs"), "--name", "W", "--author", "A"},
         "",
         64},
        {{"publish", "127.0.0.1", "0", path("walker.qs"), "--name", "W", "--author", "A", "--key",
          "k"},
         "",
         64},
        {{"publish", "127.0.0.1", portText, path("walker.qs"), "--name", std::string(32, 'n'),
          "--author", "A", "--key", "k"},
         "",
         64},
        {{"sync", "127.0.0.1"}, "", 64},
        {{"serve", "--root", path("nowhere")}, "cannot load\n", 2},
        {{"serve", "-j", "0"}, "", 64},
    };
    for (const Case& c : cases) {
        CliResult r = runCli(c.args);
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << r.err;
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    }
    write("assets/config.json", "{\"server\": {\"listen\": 1}}");
    CliResult noKeys = runCli({"serve", "--root", scratch.dir()});
    EXPECT_EQ(noKeys.out, "Server failed\n");
    EXPECT_EQ(noKeys.status, 1);
}

TEST_F(ServeTest, KilledDuringPublishesEveryRecordIsOldOrNew) {
    const std::vector<std::string> keys = {"k0", "k1", "k2", "k3"};
    writeConfig(keys);
    const std::string sources[2] = {source("walker.qs"), source("painter.qs")};
    std::vector<int> acked(keys.size(), -1);
    // The last publish tried for each key in any round: a round on a busy machine may end
    // before it has tried one for every key, and the files keep what earlier rounds stored.
    std::vector<int> attempted(keys.size(), -1);
    std::mt19937 random(7);
    int address = 1;
    for (int round = 0; round < 6; ++round) {
        ServeProcess serve(scratch.dir());
        ASSERT_TRUE(serve.waitFor("server running...\n"));
        std::atomic<bool> stop{false};
        std::thread publisher([&] {
            for (int n = round * 1000; !stop; ++n) {
                size_t k = static_cast<size_t>(n) % keys.size();
                ProgramRecord r;
                r.clear();
                std::string name = "p" + std::to_string(n);
                r.setName(name.c_str());
                r.setAuthor("crash");
                r.setKey(keys[k].c_str());
                const std::string& text = sources[n % 2];
                r.setSource(text.c_str(), static_cast<uint32_t>(text.size()));
                std::string from = "127.0." + std::to_string(address / 250) + "." +
                                   std::to_string(address % 250 + 1);
                ++address;
                attempted[k] = n;
                PublishOutcome o =
                    clientPublish(parseDottedAddress("127.0.0.1"), portToNetwork(port), r,
                                  parseDottedAddress(from.c_str()));
                if (o.reply == PublishStored) acked[k] = n;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 400));
        EXPECT_EQ(serve.stop(SIGKILL), -1);
        stop = true;
        publisher.join();
        // Every file whole and sealed, and holding the last acknowledged publish of its key or
        // one that was under way when the server died.
        for (const auto& [name, record] : databaseRecords()) {
            size_t k = static_cast<size_t>(name[1] - '0');
            int n = std::stoi(std::string(record.name().text).substr(1));
            EXPECT_GE(n, acked[k]) << name << " round " << round;
            EXPECT_LE(n, attempted[k]) << name;
            EXPECT_STREQ(record.source(), sources[n % 2].c_str()) << name;
        }
    }
    int stored = 0;
    for (int n : acked) stored += n >= 0;
    EXPECT_GT(stored, 0);
    // A restart loads every record and clears what interrupted writes left.
    ServeProcess serve(scratch.dir());
    ASSERT_TRUE(serve.waitFor("server running...\n"));
    std::string out = serve.output();
    size_t loaded = 0;
    for (size_t at = out.find("load instance:"); at != std::string::npos;
         at = out.find("load instance:", at + 1)) {
        ++loaded;
    }
    EXPECT_EQ(loaded, databaseRecords().size());
    for (const auto& entry : fs::directory_iterator(path("database"))) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
}

TEST_F(ServeTest, KilledDuringTheScoringWriteBackEveryRecordIsOldOrNew) {
    const int count = 16;
    writeBots(count);
    std::mt19937 random(11);
    std::string last = "players " + std::to_string(count - 2) + "-" + std::to_string(count - 1) +
                       " data up-to-date\n";
    int written = 0;
    for (int round = 0; round < 4; ++round) {
        ServeProcess serve(scratch.dir(), {"--scoring-every", "1", "-j", "4"});
        ASSERT_TRUE(serve.waitFor(last, 60000)) << serve.output().substr(0, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
        serve.stop(SIGKILL);
        for (const auto& [name, record] : databaseRecords()) {
            // Old (before any run), or the run's count written back.
            EXPECT_TRUE(record.battles() == 0 || record.battles() == count - 1) << name;
            written += record.battles() == count - 1;
            EXPECT_STREQ(record.name().text, name.c_str());
        }
        EXPECT_EQ(databaseRecords().size(), static_cast<size_t>(count));
    }
    EXPECT_GT(written, 0);
}

TEST_F(ServeTest, StoppedDuringAScoringRunItEndsAtOnceAndKeepsTheRecords) {
    writeBots(32);
    ServeProcess serve(scratch.dir(), {"--scoring-every", "1"});
    ASSERT_TRUE(serve.waitFor("players 0-5 data up-to-date\n", 60000));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(serve.stop(SIGINT), 0);
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_EQ(serve.output().find("players 30-31 data up-to-date"), std::string::npos);
    for (const auto& [name, record] : databaseRecords()) EXPECT_EQ(record.battles(), 0) << name;
}

}  // namespace

namespace {

// ortivex-cli hands serve to the serving executable beside it, words and exit code alike; alone
// in a directory it says what it could not start.
TEST(ServeHandover, WordsReachTheServerAndAMissingServerIsNamed) {
    ScratchDir scratch;
    const CliResult usage = scratch.runCli({"serve", "--no-such-option"});
    EXPECT_EQ(usage.status, 64);
    EXPECT_NE(usage.err.find("unknown option '--no-such-option'"), std::string::npos) << usage.err;

    const std::string alone = scratch.path("ortivex-cli");
    fs::copy_file(ORTIVEX_CLI, alone);
    fs::permissions(alone, fs::perms::owner_all);
    const CliResult missing = scratch.run({alone, "serve"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot start " + scratch.path("ortivex-cli-serve")),
              std::string::npos)
        << missing.err;
}

}  // namespace
