// SDL_main: start-up in order, the main loop, shutdown.
#include "main.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "notice.h"
#include "options.h"
#include "port/port.h"
#include "recording/files.h"
#include "recording/playback.h"
#include "recording/recorder.h"
#include "ui/xgrafi.h"

namespace {

// Diagnostics go out line by line as they are printed. msvcrt takes _IOLBF for full
// buffering, so on Windows standard output is unbuffered instead.
#ifdef _WIN32
const int kOutputBuffering = _IONBF;
#else
const int kOutputBuffering = _IOLBF;
#endif

const Uint32 kTickMs = 15;
const Uint32 kShutdownMs = 500;

// Opens the port that the search found for the loop, or reports that there is none.
void OpenSensor(int found) {
    if (found == -1) {
        printf("No %s\n", CLAVE);
        Bdevice->Value("No device");
        return;
    }
    portok = true;
    MODEMDEVICE = myport[found];
    if (hSerial != NO_PORT) CloseRs232();
    IniRs232();
    HoldRs232();
    Bdevice->Value(MODEMDEVICE);
}

// A relative file name on the command line means the folder the user started from, which
// the launcher passes on when it starts the program in its data folder.
std::string FromCaller(const std::string& path) {
    const char* dir = getenv("TREVANIX_CALLER_DIR");
    if (path.empty() || path[0] == '/' || dir == nullptr || *dir == '\0') return path;
    return std::string(dir) + "/" + path;
}

// Prints text on out, as the monitor always has, and shows it to the user as how says.
void Say(FILE* out, const std::string& text, Notice how) {
    fputs(text.c_str(), out);
    Notify(text, how);
}

// Acts on the command line before anything opens. Returns the status to end with at once, or
// -1 to start the monitor.
int Prepare(const Options& options) {
    switch (options.action) {
        case Options::HELP:
            Say(stdout, kUsage, NOTICE_ANSWER);
            return 0;
        case Options::VERSION:
            Say(stdout, "trevanix " TREVANIX_VERSION "\n", NOTICE_ANSWER);
            return 0;
        case Options::BAD:
            Say(stderr,
                "trevanix: " + options.error + "\nTry 'trevanix --help' for more information.\n",
                NOTICE_ANSWER);
            return EXIT_USAGE;
        case Options::RUN:
            break;
    }
    if (!options.replay.empty()) {
        std::string said;
        const int status = PlaybackOpen(FromCaller(options.replay), said);
        if (!said.empty())
            Say(stderr, "trevanix: " + said + "\n", status != 0 ? NOTICE_FAILURE : NOTICE_NONE);
        if (status != 0) return status;
    }
    std::string why;
    const std::string record = FromCaller(options.record);
    if (!record.empty() && !RecordOpen(record, why)) {
        Say(stderr, "trevanix: can't record into " + record + ": " + why + "\n", NOTICE_FAILURE);
        return EXIT_CANTCREAT;
    }
    if (!options.port.empty()) SetPortDevice(FromCaller(options.port));
    return -1;
}

// A replay takes the place of the port: no search, the file's name in the device box.
void OpenPlayback(const std::string& path, double speed) {
    const size_t slash = path.find_last_of('/');
    Bdevice->ValueUTF8(slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1);
    portok = true;
    PlaybackStart(speed);
}

// The panel as it stands once start-up is over: running, offset 100.
void SetPanelStart() {
    PAUSA = 0;
    BModoDibujo->SetValue(false);
    BModoDibujo->SetLabel("PAUSE");
    Sdesplazamiento->SetValue(100);
}

// A new video mode of the same size; when it yields no surface, the window once more.
bool SwitchMode(Uint32 flags) {
    screen = SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_BPP, flags);
    if (screen == nullptr)
        screen = SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_BPP, SDL_SWSURFACE);
    MarkAll();
    if (screen != nullptr) return true;
    printf("SDL_SetVideoMode: %s\n", SDL_GetError());
    return false;
}

void KeyDiagnostics() {
    const Uint8* keys = SDL_GetKeyState(nullptr);
    if (keys[SDLK_UP]) puts("ARRIBA Keys Pressed.");
    if (keys[SDLK_RIGHT]) puts("DERECHA Keys Pressed.");
    if (keys[SDLK_UP] && keys[SDLK_RIGHT]) puts("DOS teclas Pressed.");
}

// A start that fails leaves no recording behind, and says why where the user sees it (the
// design's own line is already on standard output).
int Fail(int status, const std::string& why) {
    RecordDiscard();
    Notify(why, NOTICE_FAILURE);
    return status;
}

struct Loop {
    bool quit = false;
    int status = 0;
};

void OnKey(SDLKey key, Loop& loop) {
    switch (key) {
        case SDLK_ESCAPE:
            loop.quit = true;
            break;
        case SDLK_r:
            Repaint();
            break;
        case SDLK_F1:
            if (!SwitchMode(SDL_FULLSCREEN)) loop = {true, 1};
            break;
        case SDLK_F2:
            if (!SwitchMode(SDL_SWSURFACE)) {
                loop = {true, 1};
                break;
            }
            Representar();
            Repaint();
            break;
        default:
            break;
    }
}

void Dispatch(Loop& loop) {
    switch (event.type) {
        case SDL_KEYDOWN:
            OnKey(event.key.keysym.sym, loop);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (Presionar(event.button.x, event.button.y)) loop.quit = true;
            break;
        case SDL_MOUSEBUTTONUP:
            Repaint();
            break;
        case SDL_QUIT:
            loop.quit = true;
            break;
        default:
            break;
    }
}

// The quit flag is looked at only once the queue is empty. Without a surface nothing more is
// handled, since every handler may draw.
int RunLoop() {
    Loop loop;
    while (!loop.quit) {
        SDL_Delay(kTickMs);
        MiTimer();
        RecordTick();
        while (screen != nullptr && SDL_PollEvent(&event)) {
            KeyDiagnostics();
            Dispatch(loop);
        }
    }
    return loop.status;
}

}  // namespace

int SDL_main(int argc, char* argv[]) {
    setvbuf(stdout, nullptr, kOutputBuffering, BUFSIZ);
    // File names in UTF-8, whatever the system gave.
    Utf8Argv args(argc, argv);
    const Options options = ParseOptions(args.count(), args.values());
    const int early = Prepare(options);
    if (early >= 0) return early;
    if (!init(pantaX, 600))
        return Fail(1, std::string("The window could not open: ") + SDL_GetError() + "\n");
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 21, 170, 48));
    if (PublishAll() == -1)
        return Fail(3, std::string("The screen could not be drawn: ") + SDL_GetError() + "\n");
    if (!load_files(nullptr, nullptr, "setam.ttf"))
        return Fail(2,
                    "Error cargando Font: the font setam.ttf must be in the folder the program "
                    "starts in.\n");
    CrearPanel();
    Representar();
    Repaint();
    MiBAUDIOS = 115200;
    if (hSerial != NO_PORT) CloseRs232();
    if (Playing())
        OpenPlayback(options.replay, options.speed);
    else
        OpenSensor(SearchPort2());
    SetPanelStart();
    ModifiG();
    Repaint();
    const int status = RunLoop();
    if (status != 0) Notify("No video mode was left to show the window in.\n", NOTICE_FAILURE);
    RecordClose();
    clean_up();
    SDL_Delay(kShutdownMs);
    return status;
}
