// Steam's files at sizes beyond any real player's: a 5 MB localconfig.vdf
// edit and a 2,000-entry shortcuts.vdf read and rewrite, beside cp and
// python3-vdf; and the Steam process test with 1,000 extra processes beside
// "pgrep -x steam". Best of five runs each.
// Usage: steam_files_bench
#include "launcher/online/add_to_steam.h"
#include "launcher/online/steam_install.h"
#include "launcher/online/vdf.h"
#include "support/platform.h"
#include "tests/harness/temp_dir.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

// Runs the work five times and returns the shortest wall time in seconds on the steady clock, so
// every figure below is a best of five.
static double Best(const std::function<void()>& run) {
    double best = 1e9;
    for (int i = 0; i < 5; i++) {
        auto start = std::chrono::steady_clock::now();
        run();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s < best) best = s;
    }
    return best;
}

// A failing command is only reported, so a missing cp or a missing python module still leaves the
// other figures printed.
static void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

int main() {
    testkit::TempDir dir;

    // ---- localconfig.vdf, 5 MB --------------------------------------------------
    std::string text = "\"UserLocalConfigStore\"\n{\n\t\"apps\"\n\t{\n";
    // Adds one app block per step until the text reaches 5 MiB (5 << 20 bytes); the app keys count
    // up from 1000, so each one is distinct.
    for (int i = 0; text.size() < 5u << 20; i++)
        text += "\t\t\"" + std::to_string(1000 + i) +
                "\"\n\t\t{\n\t\t\t\"LastPlayed\"\t\t\"1700000000\"\n\t\t\t\"Playtime\"\t\t\"12\"\n\t\t}\n";
    text += "\t}\n}\n";
    std::string config = dir / "config";
    std::string file = config + "/localconfig.vdf";
    testkit::WriteFile(file, text);
    std::string q = qel::ShellQuote(file);
    // Copying the same file with cp gives the floor for reading and writing 5 MiB from the shell.
    double cp = Best([&] { Shell("cp " + q + " " + qel::ShellQuote(file + ".copy")); });
    double edit = Best([&] {
        testkit::WriteFile(file, text); // each run edits the unedited file
        // The edit is timed together with the rewrite above it, which is why the rewrite is timed
        // on its own next.
        mirvel::DisableSteamInput(config, 3416086938u);
    });
    // The rewrite alone, so the printout can subtract it: (edit - rewrite) / cp is the edit's cost
    // in units of one cp.
    double rewrite = Best([&] { testkit::WriteFile(file, text); });
    // The python vdf module loads the text file and dumps it pretty to FILE.py beside it, as the
    // comparison for the text format.
    double python = Best([&] {
        Shell("/usr/bin/python3 -c 'import sys, vdf; d = vdf.load(open(sys.argv[1])); "
              "open(sys.argv[1] + \".py\", \"w\").write(vdf.dumps(d, pretty=True))' " +
              q);
    });
    std::printf("localconfig.vdf %.1f MB edit:  launcher %.4f s (of it %.4f s rewriting the test file), cp %.4f s, "
                "python3-vdf load+dump %.4f s; launcher / cp = %.1f\n",
                text.size() / 1048576.0, edit, rewrite, cp, python, (edit - rewrite) / cp);

    // ---- shortcuts.vdf, 2,000 entries ----------------------------------------------
    std::vector<mirvel::VdfNode> root(1);
    // One root map named shortcuts holding 2,000 entries from NewShortcutEntry, each with its own
    // name, number and quoted path.
    root[0].key = "shortcuts";
    for (int i = 0; i < 2000; i++)
        root[0].children.push_back(mirvel::NewShortcutEntry(std::to_string(i), 0x80000000u + (uint32_t)i,
                                                            "\"/opt/tool " + std::to_string(i) + "\"", "\"/opt\""));
    std::vector<uint8_t> bytes;
    // Serialised once; the size of these bytes is the KB figure in the printout.
    mirvel::WriteVdfMap(root, bytes);
    std::string shortcuts = dir / "shortcuts.vdf";
    mirvel::WriteFileAtomic(shortcuts, bytes);
    std::string sq = qel::ShellQuote(shortcuts);
    double cp2 = Best([&] { Shell("cp " + sq + " " + qel::ShellQuote(shortcuts + ".copy")); });
    // Each run reads, parses, reserialises and atomically replaces the same file; a parse that
    // fails or stops before the last byte is reported, and the run still goes on.
    double ours = Best([&] {
        std::vector<uint8_t> in;
        mirvel::ReadWholeFile(shortcuts, in);
        std::vector<mirvel::VdfNode> parsed;
        size_t pos = 0;
        if (!mirvel::ParseVdfMap(in, pos, parsed) || pos != in.size()) std::fprintf(stderr, "parse failed\n");
        std::vector<uint8_t> out;
        mirvel::WriteVdfMap(parsed, out);
        mirvel::WriteFileAtomic(shortcuts, out);
    });
    // The binary counterpart in python: binary_loads and binary_dumps into FILE.py.
    double python2 = Best([&] {
        Shell("/usr/bin/python3 -c 'import sys, vdf; d = vdf.binary_loads(open(sys.argv[1], \"rb\").read()); "
              "open(sys.argv[1] + \".py\", \"wb\").write(vdf.binary_dumps(d))' " +
              sq);
    });
    std::printf("shortcuts.vdf %d entries (%.0f KB) read+rewrite: launcher %.4f s, cp %.4f s, python3-vdf %.4f s; "
                "launcher / cp = %.1f\n",
                2000, bytes.size() / 1024.0, ours, cp2, python2, ours / cp2);

    // ---- Steam process test with 1,000 extra processes --------------------------------
    std::vector<pid_t> extra;
    // Spawns up to 1,000 children running sleep 120 so the process scan has a long list to walk;
    // only successful spawns are kept, and the count printed is extra.size().
    for (int i = 0; i < 1000; i++) {
        std::string program = "sleep", seconds = "120";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        pid_t pid = -1;
        if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) == 0) extra.push_back(pid);
    }
    bool running = false;
    // running keeps the answer of the last of the five scans.
    double scan = Best([&] { running = mirvel::IsSteamRunning(); });
    // pgrep's exit status is ignored, because finding no steam process is an expected outcome
    // here.
    double pgrep = Best([&] { std::system("pgrep -x steam >/dev/null"); });
    // Every child is killed first and then reaped in a second pass, so none is left as a zombie
    // when main returns.
    for (pid_t pid : extra) kill(pid, SIGKILL);
    for (pid_t pid : extra) waitpid(pid, nullptr, 0);
    std::printf("Steam process test with %zu extra processes: launcher %.4f s (running: %s), pgrep -x steam %.4f s\n",
                extra.size(), scan, running ? "yes" : "no", pgrep);
    return 0;
}
