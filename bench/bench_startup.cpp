// The editor's start-up, from the command to the first frame of its view: the program itself is started
// in its run folder (build/run, made by scripts/run.sh or the AerochronRunFolder target) with a home folder
// of its own, and its "Start-up:" log lines give each stage's time (milliseconds, as counters); the
// iteration's time is the whole, from the fork to the line of the first frame. It needs an X server:
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bin/bench_startup
// FirstStart: no settings and an empty compiled-shader folder (every program built). NextStart: the
// compiled shaders of a start before it (which ran on for a few seconds after its first frame, so that the
// driver's own shader cache in the home folder is written too). Both end the program with SIGKILL, so
// neither writes settings: every start is a first start as far as the settings go.
// NextStartMakingNoiseVolumes: NextStart with the noise volumes that a start keeps in the compiled-shader
// folder removed before each start, so that they are made again (as every start did before they were kept).
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
struct Run
{
    double totalMs = -1.0;
    std::map<std::string, double> stages; // "Start-up: <stage> done <t> ms after the start (<ms> ms)"
};

// Starts the program in `folder` with HOME (and the XDG folders) under `home`, reads its output until the
// first frame (or 120 s), lets it run on for `lingerSeconds`, then ends it.
Run StartOnce(const fs::path& folder, const fs::path& home, int lingerSeconds = 0)
{
    int out[2];
    Run run;
    if (pipe(out) != 0)
        return run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
    {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        const std::string log = "LOG=" + (home / "Aerochron.log").string();
        execl(AEROCHRON_PROGRAM, AEROCHRON_PROGRAM, log.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[1024];
    while (stream && fgets(line, sizeof line, stream))
    {
        const std::string text = line;
        const size_t done = text.find(" done ");
        double at = 0.0, own = 0.0;
        if (text.rfind("Start-up: ", 0) == 0 && done != std::string::npos &&
            std::sscanf(text.c_str() + done, " done %lf ms after the start (%lf ms)", &at, &own) == 2)
        {
            const std::string name = text.substr(10, done - 10);
            run.stages[name] = own;
            if (name == "first frame")
            {
                run.totalMs =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                break;
            }
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120))
            break;
    }
    // The program runs on, its output read (and dropped) so that it never waits on a full pipe.
    const auto lingerEnd = std::chrono::steady_clock::now() + std::chrono::seconds(lingerSeconds);
    while (stream && std::chrono::steady_clock::now() < lingerEnd)
    {
        pollfd ready{fileno(stream), POLLIN, 0};
        if (poll(&ready, 1, 100) > 0 && !fgets(line, sizeof line, stream))
            break;
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (stream)
        fclose(stream);
    return run;
}

// A run folder of its own: the built one's files, with an empty compiled-shader folder.
fs::path ColdRunFolder(const fs::path& scratch)
{
    const fs::path built = AEROCHRON_RUN_FOLDER;
    const fs::path folder = scratch / "run";
    fs::create_directories(folder / "Media");
    for (const auto& entry : fs::directory_iterator(built))
        if (entry.path().filename() != "Media")
            fs::create_symlink(entry.path(), folder / entry.path().filename());
    for (const auto& entry : fs::directory_iterator(built / "Media"))
        if (entry.path().filename() != "shaderbin")
            fs::create_symlink(entry.path(), folder / "Media" / entry.path().filename());
    fs::create_directories(folder / "Media" / "shaderbin");
    return folder;
}

// Adds the run's stages to the counters (their means over the iterations are shown).
void Report(benchmark::State& state, const Run& run)
{
    if (run.totalMs < 0.0)
    {
        state.SkipWithError("the program showed no first frame (is there an X server?)");
        return;
    }
    state.SetIterationTime(run.totalMs / 1000.0);
    for (const auto& [stage, ms] : run.stages)
    {
        benchmark::Counter& counter = state.counters[stage];
        counter = benchmark::Counter(counter.value + ms, benchmark::Counter::kAvgIterations);
    }
}

void FirstStart(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        char name[] = "/tmp/aerochron-startup-XXXXXX";
        const fs::path scratch = mkdtemp(name) ? fs::path(name) : fs::path();
        const fs::path folder = ColdRunFolder(scratch);
        state.ResumeTiming();
        const Run run = StartOnce(folder, scratch / "home");
        Report(state, run);
        fs::remove_all(scratch);
    }
}
BENCHMARK(FirstStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void NextStart(benchmark::State& state)
{
    char name[] = "/tmp/aerochron-startup-XXXXXX";
    const fs::path scratch = mkdtemp(name) ? fs::path(name) : fs::path();
    const fs::path folder = ColdRunFolder(scratch);
    StartOnce(folder, scratch / "home", 5); // fills the compiled-shader folders
    for (auto _ : state)
        Report(state, StartOnce(folder, scratch / "home"));
    fs::remove_all(scratch);
}
BENCHMARK(NextStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// NextStart without the noise volumes kept in the compiled-shader folder (removed before each start, so
// the start makes them again and keeps them): the start as it was before they were kept.
void NextStartMakingNoiseVolumes(benchmark::State& state)
{
    char name[] = "/tmp/aerochron-startup-XXXXXX";
    const fs::path scratch = mkdtemp(name) ? fs::path(name) : fs::path();
    const fs::path folder = ColdRunFolder(scratch);
    StartOnce(folder, scratch / "home", 5);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (const auto& entry : fs::directory_iterator(folder / "Media" / "shaderbin"))
            if (entry.path().extension() == ".ovol")
                fs::remove(entry.path());
        state.ResumeTiming();
        Report(state, StartOnce(folder, scratch / "home"));
    }
    fs::remove_all(scratch);
}
BENCHMARK(NextStartMakingNoiseVolumes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
