/*
 * Turns the command line into an Options value in one pass from left to right, then checks which
 * options may go together. The first bad word ends the parse with a BAD result that carries only
 * its message, so settings read before it are dropped. File and device names are not checked here.
 */
#include "options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

const char kUsage[] =
    "usage: trevanix [--record FILE] [--port DEVICE]\n"
    "       trevanix --replay FILE [--speed X]\n"
    "       trevanix --help | --version\n"
    "Shows a pulse sensor's trace, pulse rate and beats from its serial port.\n"
    "  --record FILE   also write every record drawn into FILE, a new CSV file\n"
    "  --port DEVICE   the sensor is on DEVICE: the only port tried\n"
    "  --replay FILE   play a recording instead of reading a port\n"
    "  --speed X       replay X times as fast (1)\n"
    "  -h, --help      show this help and quit\n"
    "  --version       show the version and quit\n"
    "Keys: Escape quits, r repaints the panel, F1 full screen, F2 window.\n";

namespace {

Options Bad(const std::string& error) {
    Options o;
    o.action = Options::BAD;
    o.error = error;
    return o;
}

// The number must fill the whole text: "2.5" passes, while "2x", "nan", "0" and an overflowing
// "1e999" fail. On failure speed keeps its old value.
bool Speed(const std::string& text, double& speed) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v) || v <= 0) return false;
    speed = v;
    return true;
}

}  // namespace

Options ParseOptions(int argc, char* argv[]) {
    Options o;
    bool speedGiven = false;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // After "--" every word is an argument, and the monitor takes none.
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (!options) return Bad("unexpected argument '" + arg + "'");
        if (arg == "-h") arg = "--help";
        std::string value;
        bool inlineValue = false;
        const size_t eq = arg.find('=');
        // Splits at the first '=', so "--record=a=b.csv" gives the value "a=b.csv".
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.erase(eq);
            inlineValue = true;
        }
        if (arg == "--help" || arg == "--version") {
            if (inlineValue) return Bad("option '" + arg + "' takes no argument");
            // The first of the two wins, but the loop goes on: an unknown option after --help
            // still gives BAD.
            if (o.action == Options::RUN)
                o.action = arg == "--help" ? Options::HELP : Options::VERSION;
            continue;
        }
        if (arg != "--record" && arg != "--port" && arg != "--replay" && arg != "--speed") {
            if (arg.rfind("-", 0) == 0) return Bad("unknown option '" + arg + "'");
            return Bad("unexpected argument '" + arg + "'");
        }
        if (!inlineValue) {
            if (i + 1 >= argc) return Bad("option '" + arg + "' needs an argument");
            // The next word is taken whatever it looks like: "--record --port" records into a file
            // named "--port".
            value = argv[++i];
        }
        if (value.empty()) return Bad("option '" + arg + "' needs an argument");
        // A repeated option overwrites the earlier value.
        if (arg == "--record") o.record = value;
        if (arg == "--port") o.port = value;
        if (arg == "--replay") o.replay = value;
        if (arg == "--speed") {
            if (!Speed(value, o.speed))
                return Bad("option '--speed' needs a number above 0, not '" + value + "'");
            speedGiven = true;
        }
    }
    // Help and version skip the combination checks, so "--help --speed 2" still shows the help.
    if (o.action != Options::RUN) return o;
    if (!o.replay.empty() && (!o.record.empty() || !o.port.empty()))
        return Bad("option '--replay' can't be combined with '--record' or '--port'");
    // The flag is needed because "--speed 1" leaves o.speed equal to its default.
    if (speedGiven && o.replay.empty()) return Bad("option '--speed' needs '--replay'");
    return o;
}
