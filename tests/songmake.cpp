/*
 * Builds a WAV tone in memory and turns WAV files into tagged songs by running command-line
 * encoders. encodeSong picks the program from the output's extension, lays out the tags in that
 * program's own option style and hands the arguments to run, which forks, executes and waits.
 * waveFile only returns bytes: the caller has to write them to disk before encodeSong can be given
 * their path.
 */
#include "tests/songmake.h"

#include <cmath>
#include <utility>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace melodex::test {

std::string waveFile(std::uint32_t rate, std::uint16_t channels, double duration, bool noisy) {
    // Samples per channel: 44100 Hz for 2.0 seconds gives 88200.
    const auto samples = static_cast<std::uint32_t>(rate * duration);
    std::string data;
    std::uint32_t seed = 1;
    for (std::uint32_t i = 0; i < samples; ++i) {
        for (std::uint16_t c = 0; c < channels; ++c) {
            // The generator starts from a fixed seed, so the same arguments give the same noise on
            // each run.
            seed = seed * 1103515245 + 12345;
            // The top 12 bits give 0 to 4095, shifted to -2048 to 2047. Added to a sine of
            // amplitude 8000, the sum stays within about 10050 either way, so it fits 16 bits.
            const int noise = noisy && i >= rate ? int(seed >> 20) - 2048 : 0;
            const auto s = static_cast<std::int16_t>(
                8000 * std::sin(i * 2 * M_PI * 440 * (c ? 1.5 : 1) / rate) + noise);
            // Low byte first, as WAV stores its samples, whatever the byte order of the machine.
            data.push_back(static_cast<char>(s & 0xFF));
            data.push_back(static_cast<char>((s >> 8) & 0xFF));
        }
    }
    const auto le16 = [](std::uint16_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
    };
    const auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    const std::uint16_t block = 2 * channels;
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data chunk's header make 36. Two seconds of mono at 44100 Hz hold 176400 data bytes, so
    // the field says 176436.
    std::string w = "RIFF" + le32(36 + static_cast<std::uint32_t>(data.size())) + "WAVEfmt " +
                    le32(16) + le16(1) + le16(channels) + le32(rate) + le32(rate * block) +
                    le16(block) + le16(16) + "data" + le32(static_cast<std::uint32_t>(data.size()));
    return w + data;
}

int run(const std::vector<std::string>& argv, const std::string& output) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // execvp finds the end of the arguments by this null pointer.
        args.push_back(nullptr);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execvp(args[0], args.data());
        // Reached only when execvp fails. _exit leaves without running the parent's exit handlers
        // or flushing its copied stdio buffers a second time.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::vector<std::string>& encodedExtensions() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<std::string> all = {".flac", ".ogg", ".oga", ".opus",
                                                 ".m4a",  ".wma", ".wv"};
    return all;
}

int encodeSong(const std::string& wav, const std::string& out, const SongFields& f) {
    // The extension is matched in lower case as written, and out must contain a dot: without one,
    // substr throws std::out_of_range.
    const std::string ext = out.substr(out.rfind('.'));
    std::vector<std::string> argv;
    if (ext == ".mp3") {
        argv = {"lame",   "--quiet", "-b",    "128",  "--add-id3v2", "--tt", f.title, "--ta",
                f.artist, "--tl",    f.album, "--ty", f.year,        "--tn", f.track, "--tg",
                f.genre,  wav,       out};
    } else if (ext == ".flac" || ext == ".oga") {
        argv = {"flac", "--silent", "-f"};
        // The same encoder serves both extensions; this option only changes the container to Ogg.
        if (ext == ".oga") argv.push_back("--ogg");
        // Each field becomes two arguments, -T and KEY=value. No shell splits them, so spaces and
        // quotes in a title need no escaping.
        for (const auto& [key, value] : {std::pair{"ARTIST", f.artist},
                                         {"TITLE", f.title},
                                         {"ALBUM", f.album},
                                         {"GENRE", f.genre},
                                         {"DATE", f.year},
                                         {"TRACKNUMBER", f.track}})
            argv.insert(argv.end(), {"-T", std::string(key) + "=" + value});
        argv.insert(argv.end(), {"-o", out, wav});
    } else if (ext == ".ogg") {
        argv = {"oggenc", "-Q", "-a",   f.artist, "-t",    f.title, "-l", f.album, "-G",
                f.genre,  "-d", f.year, "-N",     f.track, "-o",    out,  wav};
    } else if (ext == ".opus") {
        argv = {"opusenc",   "--quiet",
                "--artist",  f.artist,
                "--title",   f.title,
                "--album",   f.album,
                "--genre",   f.genre,
                "--date",    f.year,
                "--comment", "TRACKNUMBER=" + f.track,
                wav,         out};
    } else if (ext == ".wv") {
        argv = {"wavpack",
                "-q",
                "-y",
                "-w",
                "Artist=" + f.artist,
                "-w",
                "Title=" + f.title,
                "-w",
                "Album=" + f.album,
                "-w",
                "Genre=" + f.genre,
                "-w",
                "Year=" + f.year,
                "-w",
                "Track=" + f.track,
                wav,
                "-o",
                out};
    } else {
        // M4A and WMA: ffmpeg's AAC and WMA encoders, its own tag writers.
        argv = {"ffmpeg", "-nostdin", "-loglevel",
                "error",  "-y",       "-i",
                wav,      "-c:a",     ext == ".m4a" ? "aac" : "wmav2",
                "-b:a",   "128k"};
        // ffmpeg writes ASF attributes by their own names: the year is "WM/Year".
        for (const auto& [key, value] : {std::pair{"artist", f.artist},
                                         {"title", f.title},
                                         {"album", f.album},
                                         {"genre", f.genre},
                                         {ext == ".m4a" ? "date" : "WM/Year", f.year},
                                         {"track", f.track}})
            argv.insert(argv.end(), {"-metadata", std::string(key) + "=" + value});
        // ffmpeg applies options to the file named after them, so the output comes last.
        argv.push_back(out);
    }
    // With run's default output, what the encoder prints is dropped and only its status comes
    // back.
    return run(argv);
}

} // namespace melodex::test
