// The launcher: the `dederu` executable. It links Qt Widgets and a few files of its own, so a plain
// start paints the launch screen about as soon as a bare Qt window would, while a thread loads the
// program (the module libdederu_program.so, with everything else it links) that takes the window
// over once the first frame is on screen.
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <dlfcn.h>

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QTimer>

#include "App/DataFolderLock.h"
#include "App/LaunchHandOff.h"
#include "App/LaunchScreenWindow.h"
#include "App/PlainStart.h"
#include "App/ProgramIdentity.h"
#include "Foundation/AllocatorArenas.h"
#include "Foundation/Bundle.h"
#include "Foundation/Paths.h"

namespace {

// The program module beside the launcher, where it is installed and in the build tree alike; never
// one named from outside, nor one found from the working folder. Empty when the launcher's own
// place is unknown.
std::string programModulePath()
{
    std::error_code error;
    const std::filesystem::path launcher = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !launcher.is_absolute())
        return {};
    return (launcher.parent_path() / DEDERU_MODULE_SUBDIR / kProgramModule).lexically_normal().string();
}

// The program's main from the module, or the reason it could not be had in `problem`.
ProgramMain loadProgram(std::string *problem)
{
    const std::string path = programModulePath();
    if (path.empty()) {
        *problem = "cannot find the program: the launcher's own path is unknown (/proc/self/exe)";
        return nullptr;
    }
    // Kept loaded for the run: its statics end after main returns.
    void *module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    const auto programMain = module ? reinterpret_cast<ProgramMain>(::dlsym(module, kProgramMainSymbol)) : nullptr;
    if (!programMain) {
        const char *why = ::dlerror();
        *problem = "cannot load the program from " + path + ": " + (why ? why : "no reason given");
    }
    return programMain;
}

int runProgram(int argc, char *argv[], LaunchHandOff *handOff, ProgramMain programMain, const std::string &problem)
{
    if (!programMain) {
        std::fprintf(stderr, "dederu: %s\n", problem.c_str());
        return 1;
    }
    return programMain(argc, argv, handOff);
}

int runProgram(int argc, char *argv[], LaunchHandOff *handOff)
{
    std::string problem;
    const ProgramMain programMain = loadProgram(&problem);
    return runProgram(argc, argv, handOff, programMain, problem);
}

// Until the window's first frame is on screen, or a bound for a window that is never shown.
void waitForFirstFrame(LaunchScreenWindow &window)
{
    constexpr int kBoundMs = 2000;
    QEventLoop loop;
    QObject::connect(&window, &LaunchScreenWindow::firstFramePainted, &loop, [&loop] {
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer::singleShot(kBoundMs, &loop, &QEventLoop::quit);
    if (!window.isPainted())
        loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    AllocatorArenas::limit();
    ProgramIdentity::apply();

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const std::optional<PlainStart> plain =
        PlainStart::hasDisplay(arguments) ? PlainStart::fromArguments(arguments) : std::nullopt;
    if (!plain)
        return runProgram(argc, argv, nullptr);

    // The launch image is unpacked while Qt starts (at the tablet's size that takes about as long),
    // at the scale of a screen that does not double its pixels; another scale decodes it again.
    constexpr int kExpectedScale = 1;
    std::future<QImage> launchImage = std::async(std::launch::async, [idiom = plain->idiom()] {
        return Bundle::decodeImageNamed(LaunchScreenWindow::imageName(idiom), kExpectedScale);
    });
    // As the program would make it (see the program's main).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("net.dederu.Dederu"));

    // A start on a folder another program holds paints nothing: the program hands over and ends.
    DataFolderLock lock(Paths::root());
    LaunchHandOff handOff;
    if (lock.tryLock() == DataFolderLock::Outcome::Taken) {
        // The program's icon from the first frame on, not the desktop's default until the take-over.
        QIcon icon;
        for (const int size : {16, 24, 32, 48, 64, 128})
            icon.addFile(QStringLiteral(":/launcher/icons/dederu-%1.png").arg(size), QSize(size, size));
        QApplication::setWindowIcon(icon);
        // Mapping the program's libraries and relocating it takes longer than the first frame, and
        // needs nothing of it: a thread loads the program meanwhile. Its static objects, made there,
        // belong to no thread (what does is made on first use, on the main thread).
        std::string problem;
        ProgramMain programMain = nullptr;
        std::thread loading([&problem, &programMain] { programMain = loadProgram(&problem); });
        const QImage decoded = launchImage.get();
        auto *window = new LaunchScreenWindow(plain->idiom(), Bundle::screenScale() == kExpectedScale ? decoded : QImage());
        if (qEnvironmentVariableIsSet("DEDERU_REPORT_FIRST_FRAME")) {
            // For the start-up bench and the tests, as its bare reference window says it.
            QObject::connect(window, &LaunchScreenWindow::firstFramePainted, window, [window] {
                std::printf("First frame painted (%dx%d)\n", window->width(), window->height());
                std::fflush(stdout);
            });
        }
        window->show();
        waitForFirstFrame(*window);
        handOff.lockFd = lock.release();
        handOff.launchWindow = window;
        handOff.launchImageName = LaunchScreenWindow::imageName(plain->idiom());
        handOff.launchImage = window->image();
        loading.join();
        const int status = runProgram(argc, argv, &handOff, programMain, problem);
        delete handOff.launchWindow.data();
        return status;
    }
    const int status = runProgram(argc, argv, &handOff);
    delete handOff.launchWindow.data();
    return status;
}
